// Telling the operator why a port did not open.
#include "core/settings/port_failure.h"

PortFailure classifyOpenFailure(bool deviceMissing, bool permissionRefused, bool userMayReadWrite) {
    if (deviceMissing)
        return PortFailure::NoDevice;
    if (permissionRefused)
        return userMayReadWrite ? PortFailure::InUse : PortFailure::PermissionDenied;
    return PortFailure::Other;
}

std::string portFailureText(int port, const std::string& device, PortFailure failure,
                            const std::string& systemReason, const std::string& group,
                            const std::string& user) {
    return portFailureText("zr4620d", port, device, failure, systemReason, group, user);
}

std::string portFailureText(const std::string& program, int port, const std::string& device,
                            PortFailure failure, const std::string& systemReason,
                            const std::string& group, const std::string& user) {
    const std::string com = "COM" + std::to_string(port);
    const std::string head =
        program + ": " + (port > 0 ? com + " (" + device + ")" : device) +
        " did not open: " + (systemReason.empty() ? "unknown error" : systemReason) + ".";
    switch (failure) {
    case PortFailure::NoDevice:
        if (port <= 0)
            return head + " No such device: plug the adapter in, or check the device's name "
                          "(zr4620d --ports lists the ports).";
        // On Windows COMn is the port itself: there is no link to point anywhere.
        if (device.rfind("\\\\.\\", 0) == 0)
            return head + " No such device: plug the adapter in, or look up its COM number "
                          "in the Device Manager (Ports (COM & LPT)).";
        return head + " No such device: plug the adapter in, or point " + com +
               " at it with  zr4620d --map " + com +
               "=/dev/serial/by-id/...  (zr4620d --ports lists the ports).";
    case PortFailure::PermissionDenied: {
        const std::string who = user.empty() ? "USERNAME" : user;
        const std::string grp = group.empty() ? "dialout" : group;
        return head + " This user may not use it: join the " + grp +
               " group with  sudo usermod -aG " + grp + " \"$USER\"  (as root:  usermod -aG " +
               grp + " " + who + "), then log in again.";
    }
    case PortFailure::InUse:
        return head + " The port is in use or locked by another program; close that program "
                      "(or its serial console) and choose the port again.";
    case PortFailure::Other:
        break;
    }
    return head;
}
