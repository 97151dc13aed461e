// The calibration certificate's texts, in Chinese like the window's, in one place.
#pragma once

#include <utility>

namespace certtexts {
inline constexpr const char* kTitleCertificate = "校准证书";
inline constexpr const char* kTitleRecord = "校准记录";
inline constexpr const char* kPdfTitleCertificate = "雨量传感器校准证书";
inline constexpr const char* kPdfTitleRecord = "雨量传感器校准记录";
inline constexpr const char* kItemHeading = "翻斗式雨量传感器 %1";
inline constexpr const char* kDefaultModel = "ZR4620D";
inline constexpr const char* kNumber = "证书编号：%1";
inline constexpr const char* kNoNumber = "记录（不编号）";
inline constexpr const char* kPageOf = "第 %1 页 共 %2 页";
inline constexpr const char* kRecordBecause = "本记录不具备签发证书的条件，缺：%1";
inline constexpr const char* kNotGiven = "（未填写）";
inline constexpr const char* kListSeparator = "、";

// What a record misses, by the names the data give it; a name not listed is shown as given.
inline constexpr std::pair<const char*, const char*> kMissingNames[] = {
    {"number", "证书编号"},           {"lab", "实验室资料"},         {"laboratory", "实验室资料"},
    {"reference", "参考标准"},        {"serial", "出厂编号"},        {"customer", "委托方"},
    {"operator", "校准员"},           {"checked_by", "核验员"},      {"approved_by", "批准人"},
    {"incomplete run", "校准未完成"}, {"water_temperature", "水温"},
};

inline constexpr const char* kLaboratory = "校准实验室：%1";
inline constexpr const char* kAccreditation = "认可编号：%1";
inline constexpr const char* kNotAccredited = "认可编号：无";
inline constexpr const char* kAddress = "地址：%1";
inline constexpr const char* kCustomer = "委托方：%1";
inline constexpr const char* kLocation = "校准地点：%1";
inline constexpr const char* kItem = "被校仪器：%1，出厂编号 %2";
inline constexpr const char* kGauge = "设备地址 %1，系数 %2，串口 %3";
inline constexpr const char* kMethod = "校准方法：%1";
inline constexpr const char* kReference =
    "参考标准：%1（编号 %2），证书 %3，%4相对标准不确定度 %5 %";
inline constexpr const char* kReferenceVolume = "体积";
inline constexpr const char* kReferenceMass = "质量";
inline constexpr const char* kTraceability =
    "计量溯源性：注水量由上述参考标准测得，经其证书 %1 所载校准溯源至国际单位制（SI）。";
inline constexpr const char* kNoReference = "参考标准：（未填写，无溯源声明）";
inline constexpr const char* kConditions =
    "校准条件：水温 %1，承水口径 %2 mm，每个测量点注水 %3 mL，分辨率 %4 mm/次，允许误差 ±%5 %";
inline constexpr const char* kWaterTemperature = "%1 °C";
inline constexpr const char* kDates = "校准日期：%1    签发日期：%2    （时区 UTC%3）";
inline constexpr const char* kTime = "校准时间：%1";

inline constexpr const char* kPointsHeading = "校准结果（扩展不确定度 U，k = %1）";
inline constexpr const char* kColumnIndex = "序号";
inline constexpr const char* kColumnIntensity = "参考雨强\nmm/min";
inline constexpr const char* kColumnFlow = "流量\nmL/min";
inline constexpr const char* kColumnMeasured = "实测雨强\nmm/min";
inline constexpr const char* kColumnTips = "翻斗次数\n实计 / 应计";
inline constexpr const char* kColumnError = "误差\n%";
inline constexpr const char* kColumnUError = "误差的 U\n%";
inline constexpr const char* kColumnUMm = "雨量的 U\nmm";
inline constexpr const char* kColumnURelative = "相对 U\n%";
inline constexpr const char* kColumnResult = "符合性";
inline constexpr const char* kPass = "合格";
inline constexpr const char* kFail = "不合格";
inline constexpr const char* kIndeterminate = "不确定";

inline constexpr const char* kRuleSimple = "判定规则：简单接受（ILAC-G8:09/2019 §4.2.1，保护带 w = "
                                           "0）：|误差| ≤ 允许误差为合格，否则不合格。";
inline constexpr const char* kRuleGuarded =
    "判定规则：带保护带判定（ILAC-G8:09/2019 §4.2.3，保护带 w = U）：|误差| + U ≤ 允许误差为合格，"
    "|误差| − U > 允许误差为不合格，其余为不确定。";
inline constexpr const char* kResolutionWarning = "分辨率警告：%1";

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

inline constexpr const char* kPointsElsewhere = "共 %1 个测量点，列于第 2 页起。";
inline constexpr const char* kHistoryElsewhere = "本仪器历次校准（%1 次）列于第 %2 页。";
inline constexpr const char* kPointsContinued = "校准结果（续，共 %1 个测量点，k = %2）";
inline constexpr const char* kStopped = "中断原因：%1";

inline constexpr const char* kHistoryHeading = "本仪器历次校准（误差 %，拟合系数）";
inline constexpr const char* kColumnNumber = "证书编号";
inline constexpr const char* kColumnDate = "校准日期";
inline constexpr const char* kColumnAt = "%1\nmm/min";
inline constexpr const char* kHistoryColumnsLeftOut =
    "仅列出 %1 个雨强（共 %2 个，各次校准共有的在先）；全部误差见各次证书，本次的见校准结果表。";
inline constexpr const char* kColumnAlpha = "α";
inline constexpr const char* kColumnBeta = "β";
inline constexpr const char* kThisCalibration = "%1（本次）";

inline constexpr const char* kVerdictPass = "总结论：合格 PASS";
inline constexpr const char* kVerdictFail = "总结论：不合格 FAIL";
inline constexpr const char* kVerdictIndeterminate = "总结论：不确定 INDETERMINATE";
inline constexpr const char* kVerdictIncomplete =
    "总结论：未完成 INCOMPLETE（校准中断，%1/%2 个测量点）";

inline constexpr const char* kCalibratedBy = "校准：%1";
inline constexpr const char* kCheckedBy = "核验：%1";
inline constexpr const char* kApprovedBy = "批准：%1";
inline constexpr const char* kOnlyThisItem =
    "本结果仅对所校仪器有效。未经实验室书面批准，不得部分复制本%1。";
inline constexpr const char* kThisCertificate = "证书";
inline constexpr const char* kThisRecord = "记录";
inline constexpr const char* kEndCertificate = "（本证书结束）";
inline constexpr const char* kEndRecord = "（本记录结束）";
} // namespace certtexts
