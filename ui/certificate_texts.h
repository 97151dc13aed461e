// The calibration certificate's texts, in Chinese like the window's, in one place.
#pragma once

namespace certtexts {
inline constexpr const char* kTitle = "雨量传感器校准证书";
inline constexpr const char* kGaugeModel = "ZR4620D雨量传感器";
inline constexpr const char* kGauge = "设备地址 %1，系数 %2，串口 %3";
inline constexpr const char* kStation = "站点：%1";
inline constexpr const char* kOperator = "操作员：%1";
inline constexpr const char* kDate = "校准时间：%1";
inline constexpr const char* kSetup =
    "参考装置：承水口径 %1 mm，每个测量点注水 %2 mL，分辨率 %3 mm/次，允许误差 ±%4 %";
inline constexpr const char* kNotGiven = "（未填写）";

inline constexpr const char* kPointsHeading = "测量点";
inline constexpr const char* kColumnIndex = "序号";
inline constexpr const char* kColumnIntensity = "参考雨强\nmm/min";
inline constexpr const char* kColumnFlow = "流量\nmL/min";
inline constexpr const char* kColumnMeasured = "实测雨强\nmm/min";
inline constexpr const char* kColumnExpected = "应计\n翻斗次数";
inline constexpr const char* kColumnTips = "实计\n翻斗次数";
inline constexpr const char* kColumnError = "误差\n%";
inline constexpr const char* kColumnResult = "结论";
inline constexpr const char* kPass = "合格 PASS";
inline constexpr const char* kFail = "不合格 FAIL";

inline constexpr const char* kChartTitle = "误差曲线";
inline constexpr const char* kAxisIntensity = "雨强 (mm/min，对数坐标)";
inline constexpr const char* kAxisError = "相对误差 (%)";
inline constexpr const char* kSeriesPoints = "测量点";
inline constexpr const char* kSeriesCurve = "拟合曲线（仅测量范围内）";
inline constexpr const char* kSeriesBand = "允许误差 ±%1 %";

inline constexpr const char* kCurveForm =
    "拟合形式：幂律 I_ref = α · I_meas^β（WMO 雨强计实验室比对，Lanza 等，2006，IOM 报告 84）";
inline constexpr const char* kCurveCoefficients = "系数：α = %1，β = %2";
inline constexpr const char* kCurveResiduals = "残差：%1";
inline constexpr const char* kCurveAt = "拟合误差（仅测量范围 %1–%2 mm/min 内）：%3";
inline constexpr const char* kNoCurve = "测量点少于三个，不拟合误差曲线。";

inline constexpr const char* kPointsElsewhere = "共 %1 个测量点，列于第 2–%2 页。";
inline constexpr const char* kPointsContinued = "测量点（共 %1 个）";
inline constexpr const char* kPageOf = "第 %1 页 共 %2 页";
inline constexpr const char* kStopped = "中断原因：%1";

inline constexpr const char* kVerdictPass = "总结论：合格 PASS";
inline constexpr const char* kVerdictFail = "总结论：不合格 FAIL";
inline constexpr const char* kVerdictIncomplete =
    "总结论：未完成 INCOMPLETE（校准中断，%1/%2 个测量点）";
} // namespace certtexts
