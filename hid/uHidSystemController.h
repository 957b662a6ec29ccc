#pragma once

#include "uHidController.h"
#include "uHidSystemDevice.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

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

private:
    // A device of the caller's for what info describes, not open yet; nullptr
    // when nothing present matches.
    [[nodiscard]] virtual std::unique_ptr<THidSystemDevice> MakeApart(const THidDeviceInfo& info) = 0;
};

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
