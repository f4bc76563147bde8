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
// What is at a socket's path: nothing; a socket on which no process
// listens (a connection is refused: its process is gone); a socket a
// process listens on, whether or not it takes connections now (a stopped
// or busy process still holds it); something else. It connects to the
// socket (and hangs up at once): for sockets of this user.
enum class TSocketState { Missing, Dead, Held, Other };
TSocketState LocalSocketState(const std::string &path);
// Removes the socket file at `path` only when no process listens on it (the
// file of a process that is gone: a connection is refused). A socket of
// this user that a process holds is never removed, even when that process
// does not take connections now (stopped, or busy with a long task): false
// then, and also when the path is something other than a socket. A socket
// of another user (SocketOfThisUser false) is removed without connecting
// to it. True when there is no file at `path` any more.
bool RemoveDeadSocket(const std::string &path);
