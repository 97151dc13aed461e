// The window's own texts (captions, labels, buttons, tooltips), in one place.
#pragma once

namespace uitexts {
// Also the title of every message box that has no title of its own.
inline constexpr const char* kAppTitle = "ZR4620D雨量传感器";

inline constexpr const char* kFrameModbus = "MODBUS设置";
inline constexpr const char* kFrameSerial = "串口设置";
inline constexpr const char* kFrameView = "观察窗";
inline constexpr const char* kFrameStatus = "运行状态指示";
inline constexpr const char* kFrameParams = "参数";
inline constexpr const char* kFrameAddress = "设备地址修改操作";
inline constexpr const char* kFrameQuery = "数据查询操作";
inline constexpr const char* kFrameHex = "二次开发命令观察窗口";

inline constexpr const char* kStation = "设备地址";
inline constexpr const char* kFunction = "功 能 码"; // one blank between the characters
// "超", not "起": operators know the label as it has always read.
inline constexpr const char* kStart = "超始地址";
inline constexpr const char* kLength = "数据长度";

inline constexpr const char* kPort = "串口号";
inline constexpr const char* kBaud = "波特率";
inline constexpr const char* kSaveSettings = "保存设置";

inline constexpr const char* kRain = "雨量";
inline constexpr const char* kUnit = "×0.2mm";

inline constexpr const char* kLampTip = "数据采集通讯状态指示";
inline constexpr const char* kErrCounterTip = "误码率";
inline constexpr const char* kCounterTip = "测试统计";

inline constexpr const char* kCoefficient = "系数";
inline constexpr const char* kClear = "清零";
inline constexpr const char* kRead = "读出";
inline constexpr const char* kSet = "设置";
// Says 500 although the box opens with 1000: the hint is the device's default.
inline constexpr const char* kCoefficientHint = "值范围为：1-1000,默认500";

// Seven blanks: the current-address box sits in that gap.
inline constexpr const char* kChangeAddress = "将地址       改为";
inline constexpr const char* kAddressHint = "地址值范围为：1-249";
inline constexpr const char* kExecute = "执行";
inline constexpr const char* kReadAddress = "读地址";

inline constexpr const char* kInterval = "定时时长(ms)";
inline constexpr const char* kOnce = "单次";
inline constexpr const char* kCycle = "循环";
inline constexpr const char* kStop = "停止";
inline constexpr const char* kUpload = "主动上传模式";

inline constexpr const char* kSent = "发送命令:";
inline constexpr const char* kReceived = "接收命令:";
} // namespace uitexts
