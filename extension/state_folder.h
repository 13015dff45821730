#pragma once

namespace vantrel {

// The daemon's state folder: root may list it; others may only pass through it, to a file they are told the
// name of (the installer's marker). Everything the daemon keeps in it is root's alone.
inline constexpr unsigned kStateFolderMode = 0711;

// Creates the state folder, or narrows it and the suite in it where an earlier version left them readable,
// before anything is kept in it. False when one of them is not a folder of this user.
bool prepareStateFolder();

} // namespace vantrel
