/*
 * Holds the allowed and denied command tables; make_authority returns empty tables, so
 * check_access finds no grant and refuses every call that is subject to the check.
 */
#include "shell/acl.hpp"

namespace acl {

Authority::Authority(CommandTable allowed, CommandTable denied, bool app_commands_subject)
    : allowed_(std::move(allowed)), denied_(std::move(denied)), app_commands_subject_(app_commands_subject) {}

std::optional<std::vector<GrantEntry>> Authority::resolve_access(std::string_view, std::string_view,
                                                                 std::string_view,
                                                                 const ExecutionContext&) const {
  return std::nullopt;
}

Authority make_authority() { return Authority{}; }

}  // namespace acl
