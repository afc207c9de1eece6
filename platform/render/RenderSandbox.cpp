/*
 * Confines the calling process in two independent ways, and once either succeeds the process
 * cannot undo it. ConfineFiles asks the kernel which Landlock ABI it has. It then builds a rule
 * set handling every file right that ABI knows, plus TCP and scoping where known. Read rights go
 * beneath a few system paths and the document, and all handled rights beneath the private folder,
 * before the process restricts itself. RefuseSystemCalls builds a libseccomp filter that allows by
 * default and ends the process on each listed call.
 */
#include "RenderSandbox.h"

#include <seccomp.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The kernel's rule set as its newest Landlock takes it; older ones read a shorter front of it.
struct CRulesetAttributes
{
    // Bit sets of the rights the rule set handles; a handled right that no rule grants is denied.
    // m_HandledFs alone is the 8-byte front that ABIs 1 to 3 read, with m_HandledNet the front is
    // 16 bytes (ABI 4 and 5), and all 24 bytes from ABI 6.
    uint64_t m_HandledFs = 0;
    uint64_t m_HandledNet = 0;
    uint64_t m_Scoped = 0;
};

// Laid out as the kernel's path-beneath rule: 12 bytes with nothing between the 64-bit rights and
// the descriptor, hence packed.
struct CPathBeneath
{
    uint64_t m_Allowed;
    int32_t m_Parent;
} __attribute__((packed));

// Rights by the Landlock version that brought them.
constexpr uint64_t kFsRights1 = (uint64_t{1} << 13) - 1;
// Bits 0 to 12 are the ABI 1 file rights; refer came with ABI 2, truncate with 3 and device ioctl
// with 5, and a rule set handling a bit its kernel does not know is refused.
constexpr uint64_t kFsRefer = uint64_t{1} << 13;
constexpr uint64_t kFsTruncate = uint64_t{1} << 14;
constexpr uint64_t kFsIoctlDevice = uint64_t{1} << 15;
// Network and scope bits are numbered in their own sets, so they start again at 1.
constexpr uint64_t kNetBindTcp = 1;
constexpr uint64_t kNetConnectTcp = 2;
constexpr uint64_t kScopeAbstractSockets = 1;
constexpr uint64_t kScopeSignals = 2;
// Reading a file's contents and listing a folder; only folders may be granted the listing right.
constexpr uint64_t kReadFile = uint64_t{1} << 2;
constexpr uint64_t kReadDir = uint64_t{1} << 3;
constexpr uint64_t kFileRights = (uint64_t{1} << 0) | (uint64_t{1} << 1) | kReadFile | kFsTruncate | kFsIoctlDevice;

// Closes its descriptor when it leaves scope, so every early return in ConfineFiles releases the
// rule set and each opened path.
struct CDescriptor
{
    int fd = -1;
    ~CDescriptor()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Folders read while drawing.
const char* const kReadable[] = {"/usr", "/etc/fonts", "/var/cache/fontconfig", "/etc/ld.so.cache"};

// Grants `allowed` beneath the object open as fd, or to the object itself when it is a file; on
// failure the error names `what` and the kernel's reason. The descriptor stays the caller's.
bool AddRule(int ruleset, int fd, uint64_t allowed, std::string& error, const std::string& what)
{
    const CPathBeneath rule{allowed, fd};
    if (syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0)
    {
        error = "the rule for " + what + " cannot be made: " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool ConfineFiles(int document, int privateFolder, std::string& how, std::string& error)
{
    // With no attributes and the version flag the call only reports the highest ABI; a kernel
    // without Landlock returns -1.
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    // No Landlock is not an error: the process runs on, with `how` saying so.
    if (abi < 1)
    {
        how = std::string("none: the kernel offers no Landlock (") + std::strerror(errno) + ")";
        return true;
    }
    CRulesetAttributes attributes;
    // Only rights this kernel's ABI knows are handled; for ABI 3 that is bits 0 to 12, refer and
    // truncate, and size stays 8 bytes.
    attributes.m_HandledFs = kFsRights1 | (abi >= 2 ? kFsRefer : 0) | (abi >= 3 ? kFsTruncate : 0) |
                             (abi >= 5 ? kFsIoctlDevice : 0);
    size_t size = sizeof attributes.m_HandledFs;
    if (abi >= 4)
    {
        attributes.m_HandledNet = kNetBindTcp | kNetConnectTcp;
        // Passing only the fields this ABI reads keeps an older kernel from refusing the larger
        // struct; ABI 4 or 5 reads fs and net, 16 bytes.
        size = offsetof(CRulesetAttributes, m_Scoped);
    }
    if (abi >= 6)
    {
        attributes.m_Scoped = kScopeAbstractSockets | kScopeSignals;
        size = sizeof attributes;
    }
    const CDescriptor ruleset{static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, size, 0))};
    if (ruleset.fd < 0)
    {
        error = std::string("the file rules cannot be made: ") + std::strerror(errno);
        return false;
    }
    for (const char* path : kReadable)
    {
        // O_PATH names the place for a rule without reading it; a path missing on this system is
        // skipped rather than failing.
        const CDescriptor place{open(path, O_PATH | O_CLOEXEC)};
        if (place.fd < 0)
            continue;
        struct stat status
        {
        };
        // A file gets only the read right, since the kernel refuses folder rights such as listing
        // on a non-folder.
        const bool folder = fstat(place.fd, &status) == 0 && S_ISDIR(status.st_mode);
        if (!AddRule(ruleset.fd, place.fd, folder ? kReadFile | kReadDir : kReadFile, error, path))
            return false;
    }
    if (!AddRule(ruleset.fd, document, kReadFile, error, "the document"))
        return false;
    // Every handled right, the newest ABI's included, is granted within the private folder, making
    // it the one place the program may create, write or remove files.
    if (!AddRule(ruleset.fd, privateFolder, attributes.m_HandledFs, error, "the private folder"))
        return false;
    // Applies to the calling thread and to threads and children it starts afterwards; threads
    // already running stay unconfined.
    if (syscall(SYS_landlock_restrict_self, ruleset.fd, 0) != 0)
    {
        error = std::string("the file rules cannot be applied: ") + std::strerror(errno);
        return false;
    }
    how = "Landlock ABI " + std::to_string(abi);
    return true;
}

bool RefuseSystemCalls(std::string& error)
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (!filter)
    {
        error = "the system call filter cannot be made";
        return false;
    }
    // Each listed call ends the whole process rather than returning an error.
    const int refused[] = {
        // the network
        SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind), SCMP_SYS(listen),
        SCMP_SYS(accept), SCMP_SYS(accept4), SCMP_SYS(sendto), SCMP_SYS(sendmsg), SCMP_SYS(sendmmsg),
        SCMP_SYS(recvfrom), SCMP_SYS(recvmsg), SCMP_SYS(recvmmsg),
        // other programs and processes
        SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(fork), SCMP_SYS(vfork), SCMP_SYS(ptrace),
        SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev), SCMP_SYS(kill), SCMP_SYS(tkill),
        SCMP_SYS(pidfd_open), SCMP_SYS(pidfd_send_signal), SCMP_SYS(pidfd_getfd), SCMP_SYS(kcmp),
        // mounts and namespaces
        SCMP_SYS(mount), SCMP_SYS(umount2), SCMP_SYS(pivot_root), SCMP_SYS(chroot), SCMP_SYS(unshare),
        SCMP_SYS(setns), SCMP_SYS(mount_setattr), SCMP_SYS(open_tree), SCMP_SYS(move_mount), SCMP_SYS(fsopen),
        SCMP_SYS(fsconfig), SCMP_SYS(fsmount), SCMP_SYS(fspick), SCMP_SYS(open_by_handle_at),
        SCMP_SYS(name_to_handle_at), SCMP_SYS(mknod), SCMP_SYS(mknodat),
        // the kernel and the machine
        SCMP_SYS(kexec_load), SCMP_SYS(kexec_file_load), SCMP_SYS(bpf), SCMP_SYS(perf_event_open),
        SCMP_SYS(keyctl), SCMP_SYS(add_key), SCMP_SYS(request_key), SCMP_SYS(init_module),
        SCMP_SYS(finit_module), SCMP_SYS(delete_module), SCMP_SYS(reboot), SCMP_SYS(swapon), SCMP_SYS(swapoff),
        SCMP_SYS(sethostname), SCMP_SYS(setdomainname), SCMP_SYS(iopl), SCMP_SYS(ioperm), SCMP_SYS(acct),
        SCMP_SYS(settimeofday), SCMP_SYS(clock_settime), SCMP_SYS(clock_adjtime), SCMP_SYS(adjtimex),
        SCMP_SYS(quotactl), SCMP_SYS(syslog), SCMP_SYS(vhangup), SCMP_SYS(userfaultfd), SCMP_SYS(fanotify_init),
        SCMP_SYS(personality), SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register),
        // identities
        SCMP_SYS(setuid), SCMP_SYS(setgid), SCMP_SYS(setreuid), SCMP_SYS(setregid), SCMP_SYS(setresuid),
        SCMP_SYS(setresgid), SCMP_SYS(setgroups), SCMP_SYS(setfsuid), SCMP_SYS(setfsgid), SCMP_SYS(capset),
    };
    // The && chain stops adding rules after the first failure; the context is still released
    // below.
    bool made = true;
    for (const int call : refused)
        made = made && seccomp_rule_add(filter, SCMP_ACT_KILL_PROCESS, call, 0) == 0;
    // Threads, but no new processes; clone3's flags lie in memory the filter cannot read, so the
    // C library is told it has none and takes clone.
    made = made &&
           seccomp_rule_add(filter, SCMP_ACT_KILL_PROCESS, SCMP_SYS(clone), 1,
                            SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)) == 0 &&
           seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    // Signals to itself only (abort() raises one).
    made = made && seccomp_rule_add(filter, SCMP_ACT_KILL_PROCESS, SCMP_SYS(tgkill), 1,
                                    SCMP_A0(SCMP_CMP_NE, static_cast<scmp_datum_t>(getpid()))) == 0;
    // Without thread synchronisation the filter binds the calling thread and what it starts
    // afterwards.
    made = made && seccomp_load(filter) == 0;
    // Frees only libseccomp's context; a loaded filter stays in force.
    seccomp_release(filter);
    if (!made)
        error = "the system call filter cannot be installed";
    return made;
}
