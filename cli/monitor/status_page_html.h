// The station's page: one table of gauges and a plot of each gauge's last 24 hours, kept up
// to date by the page itself from /api/status and /api/totals. Everything it needs is
// here: no script, style or font from outside, so it works on a station with no way out.
#pragma once

inline constexpr const char* kStatusPageHtml = R"html(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>雨量站</title>
<style>
body { font-family: sans-serif; margin: 1.2em; color: #222; }
h1 { font-size: 1.4em; margin: 0 0 .3em; }
#summary { margin: .3em 0 1em; color: #444; }
table { border-collapse: collapse; }
th, td { border: 1px solid #bbb; padding: .25em .6em; text-align: right; }
th { background: #eef2f6; }
td.status-ok { color: #16794a; }
td.status-bad { color: #b3261e; font-weight: bold; }
.plots { display: flex; flex-wrap: wrap; gap: 1em; margin-top: 1em; }
.plot { border: 1px solid #ccc; padding: .4em; }
.plot h2 { font-size: 1em; margin: 0 0 .2em; }
svg text { font-size: 11px; fill: #555; }
#error { color: #b3261e; }
</style>
</head>
<body>
<h1>雨量站 <span id="station"></span></h1>
<div id="summary"></div>
<div id="error"></div>
<table>
<thead><tr><th>地址</th><th>状态</th><th>距今</th><th>计数</th><th>今日雨量 (mm)</th>
<th>近一小时 (mm)</th><th>雨强 (mm/h)</th></tr></thead>
<tbody id="gauges"></tbody>
</table>
<div class="plots" id="plots"></div>
<script>
"use strict";
const token = new URLSearchParams(location.search).get("token");
const withToken = (path) => token ? path + (path.includes("?") ? "&" : "?") + "token=" + encodeURIComponent(token) : path;
const statusNames = {ok: "正常", timeout: "无应答", invalid: "应答无效", "port-lost": "串口丢失"};
const text = (v, digits) => v === null || v === undefined ? "–" : Number(v).toFixed(digits);
function age(ms, now) {
  if (ms === null) return "–";
  const s = Math.max(0, Math.round((now - ms) / 1000));
  return s < 120 ? s + " 秒" : s < 7200 ? Math.round(s / 60) + " 分钟" : Math.round(s / 3600) + " 小时";
}
function cell(row, value, cls) {
  const td = row.insertCell();
  td.textContent = value;
  if (cls) td.className = cls;
}
// The hours come from the archive's totals: one row an hour a gauge, so a day of many
// gauges stays small. Only hours with a reading are drawn; an hour without one (the gauge
// silent, the monitor down) breaks the line, since nothing is known of its rain.
function drawPlot(address, hours, now) {
  const id = "plot-" + address;
  let box = document.getElementById(id);
  if (!box) {
    box = document.createElement("div");
    box.className = "plot";
    box.id = id;
    box.innerHTML = "<h2></h2><svg width='420' height='160'></svg>";
    document.getElementById("plots").appendChild(box);
  }
  box.querySelector("h2").textContent = "地址 " + address + "：近 24 小时累计雨量 (mm)";
  const svg = box.querySelector("svg");
  const w = 420, h = 160, left = 40, bottom = 20, from = now - 24 * 3600e3, hour = 3600e3;
  let total = 0, lastEnd = null;
  const segments = [];
  for (const t of hours) {
    if (t.readings === 0) { lastEnd = null; continue; }
    const start = Math.max(from, t.start_ms), end = Math.min(now, t.start_ms + hour);
    if (lastEnd === null || t.start_ms > lastEnd) segments.push([[start, total]]);
    total += t.rain_mm;
    segments[segments.length - 1].push([end, total]);
    lastEnd = t.start_ms + hour;
  }
  svg.dataset.totalMm = segments.length ? total.toFixed(1) : "";
  const top = Math.max(1, total);
  const x = (t) => left + (w - left - 5) * (t - from) / (now - from);
  const y = (v) => h - bottom - (h - bottom - 5) * v / top;
  const lines = segments.map((xy) =>
    "<polyline fill='none' stroke='#1f6fb2' stroke-width='1.5' points='" +
    xy.map(([t, v]) => x(t).toFixed(1) + "," + y(v).toFixed(1)).join(" ") + "'/>").join("");
  svg.innerHTML =
    "<line x1='" + left + "' y1='" + (h - bottom) + "' x2='" + w + "' y2='" + (h - bottom) + "' stroke='#888'/>" +
    "<line x1='" + left + "' y1='5' x2='" + left + "' y2='" + (h - bottom) + "' stroke='#888'/>" +
    "<text x='2' y='12'>" + top.toFixed(1) + "</text><text x='2' y='" + (h - bottom) + "'>0</text>" +
    "<text x='" + left + "' y='" + (h - 4) + "'>-24 h</text><text x='" + (w - 30) + "' y='" + (h - 4) + "'>现在</text>" +
    (segments.length ? lines : "<text class='none' x='180' y='80'>无读数</text>");
}
async function refresh() {
  try {
    const status = await (await fetch(withToken("/api/status"))).json();
    document.getElementById("station").textContent = status.station;
    const broker = status.broker_connected === null ? "未配置" : status.broker_connected ? "已连接" : "未连接";
    document.getElementById("summary").textContent =
      "消息服务器：" + broker + "　待发送记录：" + status.spool_backlog +
      "　归档：" + (status.archive_bytes === null ? "无" : (status.archive_bytes / 1048576).toFixed(1) + " MiB");
    const body = document.getElementById("gauges");
    body.replaceChildren();
    for (const g of status.gauges) {
      const row = body.insertRow();
      row.dataset.address = g.address;
      cell(row, g.address);
      cell(row, statusNames[g.status] || g.status || "–", g.status === "ok" ? "status-ok" : "status-bad");
      cell(row, age(g.last_ms, status.now_ms));
      cell(row, g.count === null ? "–" : g.count);
      cell(row, text(g.rain_today_mm, 1));
      cell(row, text(g.rain_last_hour_mm, 1));
      cell(row, text(g.intensity_mm_h, 1));
    }
    const since = status.now_ms - 24 * 3600e3;
    const hours = await (await fetch(withToken("/api/totals?by=hour&from_ms=" + since))).json();
    if (Array.isArray(hours.totals))
      for (const g of status.gauges)
        drawPlot(g.address, hours.totals.filter((t) => t.address === g.address &&
                                                      t.station === status.station), status.now_ms);
    document.getElementById("error").textContent = "";
  } catch (e) {
    document.getElementById("error").textContent = "无法连接监测程序：" + e;
  }
}
refresh();
setInterval(refresh, 5000);
</script>
</body>
</html>
)html";
