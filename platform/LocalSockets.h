// The single-instance sockets of kolvaIDE and TERVANTO: named local sockets
// in the user's runtime folder (UserRuntimeDir), which no one else may
// enter. Both ends talk only to their own user: a client connects only to a
// socket file of its user in such a folder (SocketOfThisUser) and hangs up
// unless the process at the other end runs as its user (PeerIsThisUser); a
// server hangs up on a caller of another user.
#pragma once
#include <string>

// The path of the socket `name` in the runtime folder; empty, with the
// reason in `why`, when there is no runtime folder or the path is too long
// for a socket.
std::string LocalSocketPath(const std::string &name, std::string *why = nullptr);
// Whether `path` is a socket of this user, closed to others, in a folder of
// this user's own.
bool SocketOfThisUser(const std::string &path);
// Whether the process at the other end of the connected local socket `fd`
// runs as this user.
bool PeerIsThisUser(long long fd);
