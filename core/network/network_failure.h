// Why a connection to a serial device server could not be made, or ended: one classification
// for the window's Qt socket and the shell program's own, so that both programs tell the
// same failure by the same kind. Each front end words it in its own catalogue.
#pragma once

enum class NetworkFailure {
    Unresolved,      // the name gives no address
    ResolveTimedOut, // no answer about the name by the deadline
    Refused,         // nothing listens there
    Unreachable,     // no route to the network or host
    ConnectTimedOut, // no answer to the connection by the deadline
    Closed,          // the server ended the connection
    Failed,          // any other error of the system
    Interrupted,     // a stop signal came
};
