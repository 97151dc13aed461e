// The messages that the window's handlers show, in one place.
#pragma once

namespace texts {
inline constexpr const char* kPortNotOpen = "打开串口出错，请确定串口是否已被占用";
inline constexpr const char* kBadStation = "你输入的设备地址格式有误!";
inline constexpr const char* kBadFunction = "你输入的功能码格式有误!";
inline constexpr const char* kBadLength = "你输入的数据长度格式有误!";
inline constexpr const char* kBadStart = "你输入的起始地址格式有误!";
inline constexpr const char* kLengthRange = "你输入的数据长度格式有误,正确的值应该为1-24!";
inline constexpr const char* kBadInterval =
    "你输入的定时时长格式有误，应该为数字，值范围为50-60000!";
inline constexpr const char* kBadValue = "你输入的值有误!";
inline constexpr const char* kBadCurrentAddress = "你输入的原设备地址格式有误!";
inline constexpr const char* kBadNewAddress = "你输入的目标设备地址格式有误!";
// The two range messages differ only by the final exclamation mark, and the
// operators' documentation tells them apart by it.
inline constexpr const char* kAddressBelowOne = "请指定正确的设备地址，正确值范围为1-35";
inline constexpr const char* kAddressAbove35 = "请指定正确的设备地址，正确值范围为1-35!";
// Port selection, saving and start-up.
inline constexpr const char* kChoosePort = "请选择端口";
inline constexpr const char* kPortInUse = "所选的串行端口已被其他设备所使用!";
inline constexpr const char* kPortInUseTitle = "系统信息";
inline constexpr const char* kSaved = "串口设置保存成功";
inline constexpr const char* kSaveFailed = "串口设置保存失败";
inline constexpr const char* kSaveTitle = "系统提示";
inline constexpr const char* kStartupFailedBefore = "请检查串口端口,串口端口";
inline constexpr const char* kStartupFailedAfter = "无法打开!";
inline constexpr const char* kStartupFailedTitle = "VORN系统出错提示";
} // namespace texts
