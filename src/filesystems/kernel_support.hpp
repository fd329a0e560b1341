// What the running system can mount: the filesystem types of the kernel, loaded or as modules it
// loads by itself when mount asks for one, and the mount helpers (mount.TYPE) that userspace
// drivers such as ntfs-3g and exfat-fuse install. The boot check and the mount options both
// decide by it.
#pragma once

#include <set>
#include <string>

namespace kelvari {

// /proc/filesystems, and the modules under kernel/fs/ that modules.dep and modules.builtin of the
// running kernel list (modules_dir; empty: /lib/modules/$(uname -r)), by the module's name and by
// its folder's (kernel/fs/fat/vfat.ko: vfat and fat); never the character sets of kernel/fs/nls.
std::set<std::string> kernel_filesystems(const std::string& proc_filesystems = "/proc/filesystems",
                                         const std::string& modules_dir = "");

// Whether a mount helper for the type is installed (/sbin, /usr/sbin or /usr/local/sbin).
bool have_mount_helper(const std::string& type);

}  // namespace kelvari
