// The chart window's texts, in Simplified Chinese like frmMain's.
#pragma once

#include <QString>

namespace chart_text {
inline const QString kTitle = QStringLiteral("雨量曲线");
inline const QString kRange10Min = QStringLiteral("10分钟");
inline const QString kRange1Hour = QStringLiteral("1小时");
inline const QString kRange24Hours = QStringLiteral("24小时");
inline const QString kRangeAll = QStringLiteral("全部");
inline const QString kFollow = QStringLiteral("跟随最新");
inline const QString kExportImage = QStringLiteral("导出图片");
inline const QString kExportData = QStringLiteral("导出数据");
inline const QString kOpenRecord = QStringLiteral("打开记录");
inline const QString kLevelAxis = QStringLiteral("累计雨量 (mm)");
inline const QString kIntensityAxis = QStringLiteral("雨强 (mm/min)");
inline const QString kNoData = QStringLiteral("最新：—");
// %1 mm, %2 count, %3 time
inline const QString kLatest = QStringLiteral("最新：%1 mm（计数 %2，%3）");
inline const QString kViewTotal = QStringLiteral("本视图雨量：%1 mm");
// With the gauge's calibration curve: %1 as counted, %2 corrected.
inline const QString kViewTotalCorrected = QStringLiteral("本视图雨量：%1 mm（修正后 %2 mm）");
// The legend of the level plot with a calibration curve.
inline const QString kRawLine = QStringLiteral("计数雨量");
inline const QString kCorrectedLine = QStringLiteral("修正后雨量");
inline const QString kPeak = QStringLiteral("最大雨强：%1 mm/min（%2）");
inline const QString kPeakNone = QStringLiteral("最大雨强：—");
// Data blocks the window showed that are no valid reply (address, function, length, CRC).
inline const QString kNotTaken = QStringLiteral("未计入：%1 个无效数据块");
inline const QString kImageFilter = QStringLiteral("PNG 图片 (*.png)");
inline const QString kCsvFilter = QStringLiteral("CSV 文件 (*.csv)");
inline const QString kLogFilter = QStringLiteral("交换记录 (*.csv);;所有文件 (*)");
inline const QString kSavedImage = QStringLiteral("已保存图片：%1");
inline const QString kSavedData = QStringLiteral("已导出 %1 个点：%2");
inline const QString kExporting = QStringLiteral("正在导出…");
inline const QString kExportBusy = QStringLiteral("上一次导出尚未完成，请稍后再导出");
inline const QString kPngEncoding = QStringLiteral("无法生成 PNG 图像");
inline const QString kCannotWrite = QStringLiteral("无法写入 %1：%2");
inline const QString kCannotOpen = QStringLiteral("无法打开 %1：%2");
inline const QString kNotARegularFile =
    QStringLiteral("不是普通文件（管道、设备等不能作为记录读取）");
inline const QString kReading = QStringLiteral("正在读取 %1…");
inline const QString kRead = QStringLiteral("记录 %1：%2 个读数");
// Appended to kRead or kNoReadings for what the record held that is not drawn.
inline const QString kTooLongLines = QStringLiteral("；%1 行超过 64 KiB，已跳过");
inline const QString kEarlierReadings = QStringLiteral("；%1 个读数的时间早于前面的读数，未画出");
inline const QString kFutureReadings = QStringLiteral("；%1 个读数的时间在将来，未画出");
inline const QString kNotTakenBlocks =
    QStringLiteral("；%1 个数据块不是有效应答（地址、功能码、长度或 CRC 不符），未计入");
inline const QString kMissedReadings =
    QStringLiteral("；%1 次读取没有读到计数（无应答、无效应答或串口断开），未计入");
inline const QString kNotALog =
    QStringLiteral("%1 不是交换记录文件：第一行应是 --log 写的表头 "
                   "time,direction,bytes,expected,crc,handled,registers,rain_mm");
inline const QString kNoReadings = QStringLiteral("记录 %1 中没有雨量读数（寄存器 0 的数据应答）");
} // namespace chart_text
