/*
 * Checks that os_error_text gives a fixed Chinese sentence ending in the error's own number. A
 * table drives the form that takes a plain errno value, and its results are then the yardstick for
 * std::error_code values from the generic and the system category.
 */
#include "murvale/core/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace murvale {
namespace {

TEST(OsError, TheErrorsUsersMeetReadInChineseWithTheirNumber) {
    // The numbers are written out in the expected texts, so the table holds only where errno has
    // the Linux values, such as 122 for EDQUOT.
    const std::pair<int, const char*> cases[] = {
        {ENOENT, "系统找不到指定的文件或文件夹。 (os error 2)"},
        {EACCES, "拒绝访问。 (os error 13)"},
        {EPERM, "拒绝访问。 (os error 1)"},
        {EROFS, "文件系统是只读的，不能写入。 (os error 30)"},
        {ENOSPC, "磁盘空间不足。 (os error 28)"},
        {EDQUOT, "超出磁盘配额。 (os error 122)"},
        {EBUSY, "文件或设备正在使用中。 (os error 16)"},
        {ETXTBSY, "另一个程序正在使用此文件，进程无法访问。 (os error 26)"},
        {ENAMETOOLONG, "文件名或路径太长。 (os error 36)"},
        {ENOTDIR, "路径中的某一项不是文件夹。 (os error 20)"},
        {EISDIR, "目标是文件夹，不是文件。 (os error 21)"},
        {EEXIST, "文件已存在。 (os error 17)"},
        {ENOTEMPTY, "文件夹不是空的。 (os error 39)"},
        {EAGAIN, "资源暂时不可用，请稍后再试。 (os error 11)"},
        {EIO, "读写设备时出错。 (os error 5)"},
        // A number users do not meet keeps only the number for the details.
        {EHOSTDOWN, "系统错误。 (os error 112)"},
    };
    for (const auto& [err, text] : cases) EXPECT_EQ(os_error_text(err), text) << err;
    EXPECT_EQ(os_error_text(std::make_error_code(std::errc::no_such_file_or_directory)), os_error_text(ENOENT));
    EXPECT_EQ(os_error_text(std::error_code(EACCES, std::system_category())), os_error_text(EACCES));
}

}  // namespace
}  // namespace murvale
