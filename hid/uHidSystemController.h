#pragma once

#include "uHidController.h"
#include "uHidSystemDevice.h"

#include <QObject>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaro {

// What a controller of THidSystemDevice does alike on every platform: check
// out by opening, check in by closing, open a device of the caller's by its
// description, and look again at a listed device whose handle failed.
class THidSystemController : public THidController {
    Q_OBJECT
public:
    using THidController::THidController;

    [[nodiscard]] std::unique_ptr<THidPlatformDevice> Open(const THidDeviceInfo& info, THidOpenError& error) final;

protected:
    bool OpenDevice(THidPlatformDevice& device) final;
    void CloseDevice(THidPlatformDevice& device) final;

    // A listed device whose handle fails has check() run on this thread,
    // later: the failure notice comes from inside one of the device's own
    // members, and check() may remove (destroy) it.
    void CheckWhenItFails(THidSystemDevice& device, std::function<void()> check);

    // Removes a present device and forgets it; it is destroyed (its handle
    // closed) after the notification.
    void Withdraw(const THidPlatformDevice& device);
    // Makes the present set what the system lists now: a device that is
    // listed no more is withdrawn, one listed anew is made (nullptr leaves it
    // out) and added. same(device, entry) tells whether entry names device.
    template <class TListed, class TSame, class TMake>
    void Reconcile(std::vector<TListed> listed, TSame same, TMake make);

private:
    // Forgets what Open would need of a device that is withdrawn.
    virtual void Forget(const THidPlatformDevice& device) = 0;
    // A device of the caller's for what info describes, not open yet; nullptr
    // when nothing present matches.
    [[nodiscard]] virtual std::unique_ptr<THidSystemDevice> MakeApart(const THidDeviceInfo& info) = 0;
};

template <class TListed, class TSame, class TMake>
void THidSystemController::Reconcile(std::vector<TListed> listed, TSame same, TMake make)
{
    const auto isListed = [&](const THidPlatformDevice& device) {
        return std::any_of(listed.begin(), listed.end(), [&](const TListed& entry) { return same(device, entry); });
    };
    std::vector<const THidPlatformDevice*> vanished;
    for (const auto& present : Devices()) {
        if (!isListed(*present)) {
            vanished.push_back(present.get());
        }
    }
    for (const THidPlatformDevice* device : vanished) {
        Withdraw(*device);
    }
    std::vector<std::unique_ptr<THidPlatformDevice>> added;
    for (TListed& entry : listed) {
        const bool present =
            std::any_of(Devices().begin(), Devices().end(), [&](const auto& device) { return same(*device, entry); });
        if (!present) {
            if (auto device = make(entry)) {
                added.push_back(std::move(device));
            }
        }
    }
    AddDevices(std::move(added));
}

// What a controller keeps of each present device, by the path its Info()
// gives, so that Open can make one more from any thread.
template <class TIdentity>
class THidIdentityRegister {
public:
    void Remember(const std::string& path, TIdentity identity)
    {
        const std::lock_guard lock(Mutex_);
        Identities_[path] = std::move(identity);
    }

    // Forgets the identity of path when isThisOne(identity) holds: a path
    // may name another device since.
    template <class TPredicate>
    void Forget(const std::string& path, TPredicate isThisOne)
    {
        const std::lock_guard lock(Mutex_);
        const auto known = Identities_.find(path);
        if (known != Identities_.end() && isThisOne(known->second)) {
            Identities_.erase(known);
        }
    }

    [[nodiscard]] std::optional<TIdentity> Find(const std::string& path) const
    {
        const std::lock_guard lock(Mutex_);
        const auto known = Identities_.find(path);
        if (known == Identities_.end()) {
            return std::nullopt;
        }
        return known->second;
    }

private:
    mutable std::mutex Mutex_;
    std::map<std::string, TIdentity> Identities_;
};

} // namespace tessaro
