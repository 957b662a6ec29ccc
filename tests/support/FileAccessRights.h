#pragma once

// For tests that start programs as root but must see them check file access
// as an ordinary user would (a read-only file, a node without the udev rule).

#include <initializer_list>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessaro::test {

// Call in the child before it starts the program: the rights that override
// file access leave the bounding and inheritable sets too, so that neither the
// program nor anything it starts gets them back.
inline void WithoutFileAccessOverride()
{
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        ::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return;
    }
    const auto mask = ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
    data[0].effective &= mask;
    data[0].permitted &= mask;
    data[0].inheritable &= mask;
    ::syscall(SYS_capset, &header, data);
}

} // namespace tessaro::test
