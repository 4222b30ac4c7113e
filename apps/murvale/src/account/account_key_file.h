#pragma once
// The recovery key as a text file the user keeps, and the name this computer is proposed under.

#include "murvale/core/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace murvale::app::account {

inline constexpr std::string_view kRecoveryKeyFileName = "Murvale 恢复密钥.txt";
inline constexpr std::string_view kDefaultDeviceName = "我的电脑";

// Six CR LF lines, UTF-8 without a byte order mark.
std::string recovery_key_file_bytes(std::string_view key);
// The Documents folder of USERPROFILE when it exists, else the documents folder `documents`
// when it exists, else the home folder `home` when it exists, else the temporary folder.
std::filesystem::path default_recovery_key_folder(const std::optional<std::string>& userprofile,
                                                  const std::optional<std::string>& documents,
                                                  const std::optional<std::string>& home);
std::filesystem::path default_recovery_key_folder();
// Written beside the target and renamed over it; private to the user (0600).
Status write_recovery_key_file(const std::filesystem::path& path, std::string_view key);

// The host name trimmed; "我的电脑" when it is missing, not UTF-8, or only white space.
std::string default_device_name_from(const std::optional<std::string>& host_name);
std::string default_device_name();

}  // namespace murvale::app::account
