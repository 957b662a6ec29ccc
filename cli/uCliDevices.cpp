/*
 * Lists the HID devices present and picks those a command is meant for. ListDevices gathers them
 * through the controller's callback, sorts them by node path and numbers the modules among them.
 * ChooseAll and ChooseDevice then narrow that list to matching devices and return pointers into
 * it, or a problem with its error code and, where a choice is left, the candidates. The list must
 * therefore outlive the choice and stay unchanged while it is in use.
 */
#include "uCliDevices.h"

#include "uCliPlatform.h"
#include "uCliText.h"
#include "uDeviceAccess.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tessaro {

namespace {

// Node paths compare by their text with the trailing number taken as a number.
bool NodeBefore(const std::string& left, const std::string& right)
{
    const auto split = [](const std::string& path) {
        std::size_t digits = path.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(path[digits - 1])) != 0) {
            --digits;
        }
        const std::string number = path.substr(digits);
        // Long runs of digits compare by length first, which is numeric order.
        return std::make_tuple(path.substr(0, digits), number.size(), number);
    };
    // With the number split off, /dev/hidraw2 comes before /dev/hidraw10: the first parts are
    // equal and a length of 1 is less than 2. Plain text order would put hidraw10 first.
    return split(left) < split(right);
}

QString FromBytes(const std::string& bytes)
{
    return QString::fromStdString(EscapeForTerminal(bytes));
}

// Two paths name one node when they lead to one file (a link made by a udev
// rule, a path with "..").
bool SameNode(const QString& given, const std::string& devnode)
{
    const std::string path = given.toStdString();
    if (path == devnode) {
        return true;
    }
    // A name that is no absolute path is not looked up as a file, so a serial number cannot match
    // by way of a file of that name in the working directory.
    if (path.empty() || path.front() != '/') {
        return false;
    }
    return SameDeviceNode(path, devnode);
}

std::vector<const TCliDevice*> Matching(const std::vector<TCliDevice>& devices)
{
    std::vector<const TCliDevice*> matching;
    for (const TCliDevice& device : devices) {
        if (device.IsMatching()) {
            matching.push_back(&device);
        }
    }
    return matching;
}

} // namespace

std::vector<TCliDevice> ListDevices(THidController& controller)
{
    std::vector<TCliDevice> devices;
    controller.SetOnEnumerate([&devices, &controller](THidPlatformDevice& device, int) {
        devices.push_back(TCliDevice{device.Info(), &controller, 0});
        return true;
    });
    controller.Enumerate();
    // The callback holds a reference to the local vector, so it is taken off before this function
    // returns; a later Enumerate would otherwise write to a vector that is gone.
    controller.SetOnEnumerate({});
    std::sort(devices.begin(), devices.end(), [](const TCliDevice& left, const TCliDevice& right) {
        return NodeBefore(left.Identity.Path, right.Identity.Path);
    });
    // Numbered after sorting, so positions follow the node order and not the order of enumeration.
    // Other devices keep 0 and use up no number: a module, another device and a module get 1, 0
    // and 2.
    int position = 0;
    for (TCliDevice& device : devices) {
        if (IsModule(device.Identity.VendorID, device.Identity.ProductID)) {
            device.Position = ++position;
        }
    }
    return devices;
}

QString DeviceLabel(const TCliDevice& device)
{
    return device.Identity.SerialNumber.empty() ? FromBytes(device.Identity.Path)
                                                : FromBytes(device.Identity.SerialNumber);
}

QString CandidateLines(const std::vector<const TCliDevice*>& devices)
{
    QString lines;
    for (const TCliDevice* device : devices) {
        // The path and the serial number go in with one call of arg, so that a %3 within a path
        // stays text and is not taken for a placeholder.
        lines += QStringLiteral("  %1  %2  %3\n")
                     .arg(device->Position)
                     .arg(FromBytes(device->Identity.Path), device->Identity.SerialNumber.empty()
                                                                ? QStringLiteral("(no serial number)")
                                                                : FromBytes(device->Identity.SerialNumber));
    }
    return lines;
}

namespace {

TCliProblem NoDeviceFound()
{
    return {TCliErrorCode::NoDevice, "No device found!"};
}

} // namespace

TDeviceChoice ChooseAll(const std::vector<TCliDevice>& devices)
{
    // No matching device is a problem and not an empty list, so a successful choice holds at least
    // one.
    std::vector<const TCliDevice*> matching = Matching(devices);
    if (matching.empty()) {
        return NoDeviceFound();
    }
    return matching;
}

TDeviceChoice ChooseDevice(const std::vector<TCliDevice>& devices, const std::optional<QString>& name)
{
    const std::vector<const TCliDevice*> matching = Matching(devices);
    if (matching.empty()) {
        return NoDeviceFound();
    }
    if (!name) {
        // Without a name a lone device is taken; with two or more the user has to choose, as a
        // guess could reach the wrong one.
        if (matching.size() == 1) {
            return matching;
        }
        return TCliProblem{TCliErrorCode::AmbiguousDevice,
                           QStringLiteral("%1 devices are present; name one (serial number, node or position):\n%2")
                               .arg(matching.size())
                               .arg(CandidateLines(matching))
                               .toStdString()};
    }

    // A name may fit in more than one way (a serial number "2" and position 2):
    // every device it fits is a candidate, and only one may remain.
    bool isNumber = false;
    const int position = name->toInt(&isNumber);
    std::vector<const TCliDevice*> found;
    for (const TCliDevice* device : matching) {
        // A device that fits in several ways is still added once. If the device at position 1 has
        // the serial number "2", the name 2 fits it and the device at position 2, and the answer
        // is that the name is ambiguous.
        const bool fits = device->Identity.SerialNumber == name->toStdString() || SameNode(*name, device->Identity.Path)
                          || (isNumber && device->Position == position);
        if (fits) {
            found.push_back(device);
        }
    }
    if (found.size() == 1) {
        return found;
    }
    const QString shown = QString::fromStdString(EscapeForTerminal(name->toStdString()));
    if (found.empty()) {
        // Looks among the devices left out by Matching, by serial number and node alone, so that a
        // name that belongs to another kind of device gets a message saying so.
        const bool otherKind = std::any_of(devices.begin(), devices.end(), [&](const TCliDevice& device) {
            return !device.IsMatching()
                   && (device.Identity.SerialNumber == name->toStdString() || SameNode(*name, device.Identity.Path));
        });
        const QString problem = otherKind ? QStringLiteral("\"%1\" is not a 2047:0301 device. The devices present:\n%2")
                                          : QStringLiteral("No device matches \"%1\". The devices present:\n%2");
        return TCliProblem{TCliErrorCode::UnknownDevice, problem.arg(shown, CandidateLines(matching)).toStdString()};
    }
    // Lists just the devices the name fits, not all that are present, so the user sees between
    // which to decide.
    return TCliProblem{TCliErrorCode::AmbiguousDevice,
                       QStringLiteral("\"%1\" names %2 devices; name one by node or position:\n%3")
                           .arg(shown)
                           .arg(found.size())
                           .arg(CandidateLines(found))
                           .toStdString()};
}

} // namespace tessaro
