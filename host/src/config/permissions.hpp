#pragma once
// The program's permission data: the thirteen permission manifests, built from the
// command lists compiled in here, and the one grant that the main window's pages get.

#include <vector>

#include "acl/acl.hpp"

namespace config {

// Names without the "plugin:" prefix (the program's own commands) are not subject to the
// table for local pages.
inline constexpr bool kAppCommandsSubject = false;

// One manifest per namespace. For each command two permissions, "allow-" and "deny-" followed
// by the command's name with underscores turned into hyphens; the default set lists the
// granted allow-permissions in order. The "core" manifest has no permissions: its default
// set names the nine core namespaces' default sets.
acl::Manifests permission_manifests();

// The grant: the default sets of core, log, updater and window-state, to the window labelled
// "main", for local pages only.
std::vector<acl::Capability> capabilities();

// The program's authority: the compiled manifests and the one grant, resolved.
acl::Authority make_authority();

}  // namespace config
