/*
 * Turns errno numbers into Chinese sentences for display. A switch picks the sentence,
 * os_error_text puts the number behind it, and the std::error_code overload goes the same way for
 * the system and generic categories but uses the category's own message for others.
 */
#include "murvale/core/os_error.h"

#include <cerrno>

namespace murvale {

std::string os_error_sentence(int err) {
    switch (err) {
        case ENOENT: return "系统找不到指定的文件或文件夹。";
        case EACCES:
        case EPERM: return "拒绝访问。";
        case EROFS: return "文件系统是只读的，不能写入。";
        case ENOSPC: return "磁盘空间不足。";
        case EDQUOT: return "超出磁盘配额。";
        case EBUSY: return "文件或设备正在使用中。";
        case ETXTBSY: return "另一个程序正在使用此文件，进程无法访问。";
        case ENAMETOOLONG: return "文件名或路径太长。";
        case ENOTDIR: return "路径中的某一项不是文件夹。";
        case EISDIR: return "目标是文件夹，不是文件。";
        case EEXIST: return "文件已存在。";
        case ENOTEMPTY: return "文件夹不是空的。";
        case EXDEV: return "不能把文件移动到另一个磁盘。";
        case EMFILE:
        case ENFILE: return "打开的文件太多。";
        case ENOMEM: return "内存不足，无法完成此操作。";
        case EIO: return "读写设备时出错。";
        case ELOOP: return "符号链接的层次太多。";
        case EINVAL: return "参数不正确。";
        case ENOEXEC: return "不是有效的可执行程序。";
        case E2BIG: return "参数列表太长。";
        // On Linux EWOULDBLOCK has the same value as EAGAIN, so it is covered here and a case
        // label of its own would not compile.
        case EAGAIN: return "资源暂时不可用，请稍后再试。";
        case EINTR: return "操作被中断。";
        case ETIMEDOUT: return "操作超时。";
        case EFBIG: return "文件太大。";
        case ENXIO:
        case ENODEV: return "找不到指定的设备。";
        case EPIPE: return "管道已经关闭。";
        case ECONNREFUSED: return "连接被拒绝。";
        case ECONNRESET: return "连接被重置。";
        case ESRCH: return "找不到指定的进程。";
        case EBADF: return "句柄无效。";
        case ENOSYS:
        case EOPNOTSUPP: return "不支持此操作。";
        default: return "系统错误。";
    }
}

// ENOENT, 2 on Linux, ends in "(os error 2)". The number tells apart codes that share a sentence,
// such as EACCES and EPERM, and those that fall to the default.
std::string os_error_text(int err) { return os_error_sentence(err) + " (os error " + std::to_string(err) + ")"; }

std::string os_error_text(const std::error_code& ec) {
    if (ec.category() == std::system_category() || ec.category() == std::generic_category())
        return os_error_text(ec.value());
    return ec.message();
}

}  // namespace murvale
