#pragma once
// Endpoint addresses: the template variables of a configured endpoint filled in for one
// check, then the result parsed as a URL.

#include <string>
#include <string_view>

#include "plugins/updater/updater_context.hpp"
#include "support/result.hpp"

namespace plugins::updater {

// Replaces the percent-encoded forms of {{current_version}}, {{target}}, {{arch}} and
// {{bundle_type}}, then their plain forms, in that order.
std::string fill_endpoint(std::string_view endpoint, const UpdaterContext& context);

// The filled-in endpoint parsed as a URL, or the parser's description.
support::Result<std::string> endpoint_url(std::string_view endpoint, const UpdaterContext& context);

}  // namespace plugins::updater
