<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CommSettings</name>
    <message>
        <source>one line such as 4,19200</source>
        <translation>一行，例如 4,19200</translation>
    </message>
    <message>
        <source>%1 is a %2, not a file: it is not read, and start-up goes on as without it.</source>
        <translation>%1 是 %2，不是普通文件：不读取它，启动时按没有它处理。</translation>
    </message>
    <message>
        <source>%1 is a directory, not a file: start-up cannot read the port from it.</source>
        <translation>%1 是目录，不是文件：启动时无法从中读取串口。</translation>
    </message>
    <message>
        <source>cannot read %1: %2.</source>
        <translation>无法读取 %1：%2。</translation>
    </message>
    <message>
        <source>%1 is empty; it should hold %2.</source>
        <translation>%1 是空的；其中应有%2。</translation>
    </message>
    <message>
        <source>%1 begins with a byte order mark (UTF-8 with BOM); save it as plain ASCII text, %2.</source>
        <translation>%1 以字节顺序标记开头（带 BOM 的 UTF-8）；请另存为纯 ASCII 文本，%2。</translation>
    </message>
    <message>
        <source>%1 is UTF-16 text; save it as plain ASCII text, %2.</source>
        <translation>%1 是 UTF-16 文本；请另存为纯 ASCII 文本，%2。</translation>
    </message>
    <message>
        <source>%1 holds bytes that are not plain text; it should hold %2.</source>
        <translation>%1 含有非纯文本的字节；其中应有%2。</translation>
    </message>
    <message>
        <source>in %1 the %2 &apos;%3&apos; is not a whole number from -32768 to 32767.</source>
        <translation>%1 中的%2“%3”不是 -32768 到 32767 之间的整数。</translation>
    </message>
    <message>
        <source>port</source>
        <translation>串口号</translation>
    </message>
    <message>
        <source>baud rate</source>
        <translation>波特率</translation>
    </message>
    <message>
        <source>zr4620d: cannot save %1: %2; the previous settings are kept.</source>
        <translation>zr4620d：无法保存 %1：%2；保留原来的设置。</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Unknown option &apos;%1&apos;.</source>
        <translation>未知选项“%1”。</translation>
    </message>
    <message>
        <source>Unknown options: %1.</source>
        <translation>未知选项：%1。</translation>
    </message>
    <message>
        <source>Missing value after &apos;%1&apos;.</source>
        <translation>“%1”后缺少值。</translation>
    </message>
    <message>
        <source>Unexpected value after &apos;%1&apos;.</source>
        <translation>“%1”后有多余的值。</translation>
    </message>
    <message>
        <source>%1</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>%1 needs a value.</source>
        <translation>%1 需要一个值。</translation>
    </message>
    <message>
        <source>Unexpected argument &apos;%1&apos;.</source>
        <translation>多余的参数“%1”。</translation>
    </message>
    <message>
        <source>--log is given %1 times; give one file.</source>
        <translation>--log 给了 %1 次；请只给一个文件。</translation>
    </message>
    <message>
        <source>--log needs a file name, not an empty one.</source>
        <translation>--log 需要一个文件名，不能为空。</translation>
    </message>
    <message>
        <source>--log belongs to the window; it does nothing with --ports, --map or --check-port.</source>
        <translation>--log 只用于窗口；与 --ports、--map 或 --check-port 一起时不起作用。</translation>
    </message>
    <message>
        <source>--log FILE appends one CSV line (UTF-8) to FILE for every frame sent and every
block received; a new file starts with the header
  time,direction,bytes,expected,crc,handled,registers,rain_mm
A reply of three registers, for example, is logged as one line with the fields
  time       2026-05-01T14:03:07.141+08:00
  direction  received
  bytes      &quot; 01 03 06 00 3E 00 00 00 78 08 92&quot;
  expected   Data
  crc        ok
  handled    shown
  registers  0=62 1=0 2=120
  rain_mm    12.4
bytes: the hex text as the window shows it; expected: the reply kind awaited
then; crc: ok or bad (for information, the window takes every block); handled:
shown, or dropped when a new request emptied the buffer before a reply was
complete (an exception reply, a block cut short); registers: number=value as
the window read them; rain_mm: register 0 x 0.2 mm; a sent frame&apos;s line leaves
crc to rain_mm empty. The rain over time, one # per 0.2 mm since the first line:

python3 -c &apos;import csv, sys
r = [x for x in csv.DictReader(open(sys.argv[1])) if x[&quot;rain_mm&quot;]]
for x in r:
    print(x[&quot;time&quot;], x[&quot;rain_mm&quot;].rjust(8), &quot;#&quot; * round(
        (float(x[&quot;rain_mm&quot;]) - float(r[0][&quot;rain_mm&quot;])) * 5))&apos; rain.csv
</source>
        <translation>--log FILE 为每个发送的帧和每个收到的数据块向 FILE 追加一行 CSV（UTF-8）；
新文件以这个表头开始：
  time,direction,bytes,expected,crc,handled,registers,rain_mm
例如，三个寄存器的应答记为一行，各字段为：
  time       2026-05-01T14:03:07.141+08:00
  direction  received
  bytes      &quot; 01 03 06 00 3E 00 00 00 78 08 92&quot;
  expected   Data
  crc        ok
  handled    shown
  registers  0=62 1=0 2=120
  rain_mm    12.4
bytes：窗口显示的十六进制文本；expected：当时等待的应答类型；crc：ok 或
bad（仅供参考，窗口接收每一块数据）；handled：shown，或 dropped（应答完整之前
新的请求清空了缓冲区：异常应答、被截断的数据块）；registers：窗口读到的
编号=数值；rain_mm：寄存器 0 × 0.2 mm；发送帧的行中 crc 到 rain_mm 为空。
按时间显示雨量，自第一行起每 0.2 mm 一个 #：

python3 -c &apos;import csv, sys
r = [x for x in csv.DictReader(open(sys.argv[1])) if x[&quot;rain_mm&quot;]]
for x in r:
    print(x[&quot;time&quot;], x[&quot;rain_mm&quot;].rjust(8), &quot;#&quot; * round(
        (float(x[&quot;rain_mm&quot;]) - float(r[0][&quot;rain_mm&quot;])) * 5))&apos; rain.csv
</translation>
    </message>
    <message>
        <source>Usage: %1 [options]</source>
        <translation>用法：%1 [选项]</translation>
    </message>
    <message>
        <source>Configuration and test tool for the ZR4620D rain gauge (Modbus RTU over a serial line). Without options it opens the window.</source>
        <translation>ZR4620D 雨量传感器的配置和测试工具（串口上的 Modbus RTU）。不带选项时打开窗口。</translation>
    </message>
    <message>
        <source>Options:</source>
        <translation>选项：</translation>
    </message>
    <message>
        <source>comm.set and the COMn links live in:</source>
        <translation>comm.set 和 COMn 链接所在的目录：</translation>
    </message>
    <message>
        <source>An installed program keeps them in the user&apos;s settings directory; one run from a folder of its own (the build tree, a copy) keeps them beside itself.</source>
        <translation>安装的程序把它们放在用户的设置目录中；从自己的文件夹运行的程序（构建目录、复制的文件夹）把它们放在程序旁边。</translation>
    </message>
    <message>
        <source>Serial ports of this system:</source>
        <translation>本系统的串口：</translation>
    </message>
    <message>
        <source>none found</source>
        <translation>一个也没有找到</translation>
    </message>
    <message>
        <source>description: %1</source>
        <translation>描述：%1</translation>
    </message>
    <message>
        <source>maker: %1</source>
        <translation>制造商：%1</translation>
    </message>
    <message>
        <source>serial number: %1</source>
        <translation>序列号：%1</translation>
    </message>
    <message>
        <source>USB vendor:product: %1</source>
        <translation>USB 厂商:产品：%1</translation>
    </message>
    <message>
        <source>Stable names (use these with --map):</source>
        <translation>固定名称（用于 --map）：</translation>
    </message>
    <message>
        <source>The port list, with links in %1:</source>
        <translation>串口列表，链接位于 %1：</translation>
    </message>
    <message>
        <source>zr4620d: %1</source>
        <translation>zr4620d：%1</translation>
    </message>
    <message>
        <source>zr4620d: the window will not open a port at start-up (it says COM%1 cannot be opened).</source>
        <translation>zr4620d：窗口启动时不会打开串口（它会提示 COM%1 无法打开）。</translation>
    </message>
    <message>
        <source>zr4620d: %1 names port %2, which is not a port number the tool accepts (1 to 255).</source>
        <translation>zr4620d：%1 指定了串口 %2，这不是本工具接受的串口号（1 到 255）。</translation>
    </message>
    <message>
        <source>zr4620d: %1 names the baud rate %2, which the port does not take.</source>
        <translation>zr4620d：%1 指定了波特率 %2，串口不接受该波特率。</translation>
    </message>
    <message>
        <source>COM%1 (%2) opens.</source>
        <translation>COM%1（%2）可以打开。</translation>
    </message>
    <message>
        <source>zr4620d: %1 (see %2 --help)</source>
        <translation>zr4620d：%1（参见 %2 --help）</translation>
    </message>
    <message>
        <source>Show this help and end.</source>
        <translation>显示本帮助后结束。</translation>
    </message>
    <message>
        <source>Show the version and end.</source>
        <translation>显示版本后结束。</translation>
    </message>
    <message>
        <source>List the serial ports of this system and what COM1 to COM16 of the port list stand for now.</source>
        <translation>列出本系统的串口，以及串口列表中 COM1 到 COM16 当前代表的设备。</translation>
    </message>
    <message>
        <source>Append a CSV line to FILE for every frame sent and every block received (see below).</source>
        <translation>每发送一帧、每收到一块数据，都向 FILE 追加一行 CSV（见下文）。</translation>
    </message>
    <message>
        <source>Try to open the port that start-up opens (comm.set&apos;s, else COM4) and say why it does not open; exit status 1 then.</source>
        <translation>尝试打开启动时要打开的串口（comm.set 中的，否则为 COM4），打不开时说明原因，此时退出状态为 1。</translation>
    </message>
    <message>
        <source>--force goes with --certificate.</source>
        <translation>--force 只能与 --certificate 一起使用。</translation>
    </message>
    <message>
        <source>--certificate and -o need file names, not empty ones.</source>
        <translation>--certificate 和 -o 需要文件名，不能为空。</translation>
    </message>
    <message>
        <source>Give one of --ports, --map, --check-port and --certificate at a time.</source>
        <translation>--ports、--map、--check-port 和 --certificate 一次只能给一个。</translation>
    </message>
    <message>
        <source>Where --certificate writes: FILE.pdf or FILE.png.</source>
        <translation>--certificate 的输出文件：FILE.pdf 或 FILE.png。</translation>
    </message>
    <message>
        <source>Let --certificate write over an existing -o file.</source>
        <translation>允许 --certificate 覆盖已有的 -o 文件。</translation>
    </message>
    <message>
        <source>zr4620d: --map %1: expected COMn=DEVICE, COMn=tcp://HOST:PORT, COMn=rfc2217://HOST:PORT or COMn= with n from %2 to %3; nothing changed.</source>
        <translation>zr4620d：--map %1：应为 COMn=设备、COMn=tcp://主机:端口、COMn=rfc2217://主机:端口 或 COMn=，n 为 %2 到 %3；未作任何改动。</translation>
    </message>
    <message>
        <source>Point COMn of the port list at a serial device, e.g. COM4=/dev/serial/by-id/usb-..., or at a serial device server, COM5=tcp://HOST:PORT (raw) or COM5=rfc2217://HOST:PORT; COM4= removes the link. May be given more than once.</source>
        <translation>让串口列表中的 COMn 指向一个串口设备，例如 COM4=/dev/serial/by-id/usb-...，或指向串口服务器：COM5=tcp://主机:端口（原始 TCP）或 COM5=rfc2217://主机:端口；COM4= 删除该链接。可以给出多次。</translation>
    </message>
    <message>
        <source>--connect-timeout takes one whole number of milliseconds from 100 to 60000, not &apos;%1&apos;.</source>
        <translation>--connect-timeout 需要一个 100 到 60000 之间的整数毫秒数，而不是“%1”。</translation>
    </message>
    <message>
        <source>How long the window and --check-port wait for a serial device server (a COMn mapped to tcp:// or rfc2217://) to take the connection, 100 to 60000 ms; default 3000.</source>
        <translation>窗口和 --check-port 等待串口服务器（映射到 tcp:// 或 rfc2217:// 的 COMn）接受连接的时长，100 到 60000 毫秒；默认 3000。</translation>
    </message>
    <message>
        <source>--correction takes one file, and goes with --chart.</source>
        <translation>--correction 只接受一个文件，并须与 --chart 一起使用。</translation>
    </message>
    <message>
        <source>With --chart: draw the rain corrected by the gauge&apos;s calibration curve (FILE written by zr4620d-cli calibrate --certificate-data) beside the counted rain.</source>
        <translation>与 --chart 一起使用：在计数雨量旁画出按雨量计校准曲线修正后的雨量（FILE 由 zr4620d-cli calibrate --certificate-data 写出）。</translation>
    </message>
    <message>
        <source>-o FILE goes with --certificate FILE.</source>
        <translation>-o FILE 只能与 --certificate FILE 一起使用。</translation>
    </message>
    <message>
        <source>--address goes with --chart FILE.db and takes one address from 1 to 247, not &apos;%1&apos;.</source>
        <translation>--address 须与 --chart FILE.db 一起给出，且只取一个 1 到 247 的地址，而不是“%1”。</translation>
    </message>
    <message>
        <source>Open the chart window 雨量曲线 beside the window; --chart FILE shows the rain of an --log FILE, or of zr4620d-cli monitor&apos;s archive FILE.db, alone, without a port.</source>
        <translation>在窗口旁打开图表窗口 雨量曲线；--chart FILE 不打开串口，只显示 --log FILE 记录或 zr4620d-cli monitor 的存档 FILE.db 中的雨量。</translation>
    </message>
    <message>
        <source>With --chart FILE.db (zr4620d-cli monitor&apos;s archive): the gauge whose rain is drawn, 1 to 247; needed when the archive holds more than one.</source>
        <translation>与 --chart FILE.db（zr4620d-cli monitor 的存档）一起使用：要画出雨量的传感器地址，1 到 247；存档中有多个传感器时必须给出。</translation>
    </message>
    <message>
        <source>Print the calibration certificate of FILE (written by zr4620d-cli calibrate --certificate-data) to the -o file, A4 pages as .pdf or .png; no window opens. Without -o, a certificate in a register (FILE named after its number, REG/ZR-2027-0001.json) is printed beside it (REG/ZR-2027-0001.pdf).</source>
        <translation>将 FILE（由 zr4620d-cli calibrate --certificate-data 写出）中的校准证书输出到 -o 文件，A4 页面，.pdf 或 .png；不打开窗口。不给 -o 时，登记册中的证书（FILE 以其证书编号命名，如 REG/ZR-2027-0001.json）输出到其旁（REG/ZR-2027-0001.pdf）。</translation>
    </message>
</context>
<context>
    <name>ExchangeLog</name>
    <message>
        <source>zr4620d: cannot open the log %1: %2; logging stopped</source>
        <translation>zr4620d：无法打开日志 %1：%2；停止记录</translation>
    </message>
    <message>
        <source>a symbolic link; refused</source>
        <translation>是符号链接，拒绝写入</translation>
    </message>
    <message>
        <source>a FIFO; refused</source>
        <translation>是 FIFO，拒绝写入</translation>
    </message>
    <message>
        <source>not a regular file; refused</source>
        <translation>不是普通文件，拒绝写入</translation>
    </message>
    <message>
        <source>zr4620d: cannot write to the log %1: %2; logging stopped</source>
        <translation>zr4620d：无法写入日志 %1：%2；停止记录</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>zr4620d: %1.</source>
        <translation>zr4620d：%1。</translation>
    </message>
    <message>
        <source>zr4620d: %1 Settings will not be saved.</source>
        <translation>zr4620d：%1 设置将不会被保存。</translation>
    </message>
    <message>
        <source>zr4620d: %1</source>
        <translation>zr4620d：%1</translation>
    </message>
    <message>
        <source>zr4620d: --correction %1: %2.</source>
        <translation>zr4620d：--correction %1：%2。</translation>
    </message>
</context>
<context>
    <name>NetworkCheck</name>
    <message>
        <source>the server agreed to COM-PORT-OPTION (RFC 2217) and set %1</source>
        <translation>服务器接受了 COM-PORT-OPTION（RFC 2217）并已设置为 %1</translation>
    </message>
    <message>
        <source>the server agreed to COM-PORT-OPTION (RFC 2217) but did not confirm %1 within %2 ms</source>
        <translation>服务器接受了 COM-PORT-OPTION（RFC 2217），但在 %2 毫秒内没有确认 %1</translation>
    </message>
    <message>
        <source>but the server refused COM-PORT-OPTION (RFC 2217): the line runs at the server&apos;s own settings, as with tcp://</source>
        <translation>但服务器拒绝了 COM-PORT-OPTION（RFC 2217）：线路使用服务器自己的设置，与 tcp:// 相同</translation>
    </message>
    <message>
        <source>but the server did not answer COM-PORT-OPTION (RFC 2217) within %1 ms: it may not be an RFC 2217 server (try tcp://)</source>
        <translation>但服务器在 %1 毫秒内没有回应 COM-PORT-OPTION（RFC 2217）：它可能不是 RFC 2217 服务器（请试用 tcp://）</translation>
    </message>
    <message>
        <source>COM%1 (%2) connects to %3; %4.</source>
        <translation>COM%1（%2）可以连接到 %3；%4。</translation>
    </message>
    <message>
        <source>COM%1 (%2) connects to %3; the line runs at the server&apos;s settings.</source>
        <translation>COM%1（%2）可以连接到 %3；线路使用服务器的设置。</translation>
    </message>
</context>
<context>
    <name>NetworkLine</name>
    <message>
        <source>the name %1 was not resolved (%2); check the host name, or give the server&apos;s address</source>
        <translation>无法解析名称 %1（%2）；请检查主机名，或直接给出服务器的地址</translation>
    </message>
    <message>
        <source>%1 refused the connection; no server listens on that port (is the device server&apos;s port %2 right?)</source>
        <translation>%1 拒绝了连接；该端口上没有服务器在监听（串口服务器的端口 %2 对吗？）</translation>
    </message>
    <message>
        <source>%1 is unreachable (%2)</source>
        <translation>无法到达 %1（%2）</translation>
    </message>
    <message>
        <source>%1 did not answer within %2 ms (switched off, or a firewall)</source>
        <translation>%1 在 %2 毫秒内没有应答（已关机，或被防火墙挡住）</translation>
    </message>
    <message>
        <source>connecting to %1 failed (%2)</source>
        <translation>连接 %1 失败（%2）</translation>
    </message>
    <message>
        <source>zr4620d: COM%1 (%2) did not open: %3.</source>
        <translation>zr4620d：COM%1（%2）没有打开：%3。</translation>
    </message>
    <message>
        <source>the server closed the connection</source>
        <translation>服务器关闭了连接</translation>
    </message>
    <message>
        <source>the connection failed (%1)</source>
        <translation>连接出错（%1）</translation>
    </message>
    <message>
        <source>zr4620d: COM%1 (%2) was lost: %3, and the port is closed; the next request connects again.</source>
        <translation>zr4620d：COM%1（%2）已断开：%3，串口已关闭；下一次请求会重新连接。</translation>
    </message>
    <message>
        <source>zr4620d: COM%1 did not open: %2.</source>
        <translation>zr4620d：COM%1 没有打开：%2。</translation>
    </message>
    <message>
        <source>unknown host</source>
        <translation>未知主机</translation>
    </message>
    <message>
        <source>no route</source>
        <translation>没有路由</translation>
    </message>
    <message>
        <source>no reason given</source>
        <translation>没有给出原因</translation>
    </message>
</context>
<context>
    <name>PortDiagnosis</name>
    <message>
        <source>%1: COM%2 (%3) did not open: %4.</source>
        <translation>%1：COM%2（%3）没有打开：%4。</translation>
    </message>
    <message>
        <source>%1: %2 did not open: %3.</source>
        <translation>%1：%2 没有打开：%3。</translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation>未知错误</translation>
    </message>
    <message>
        <source>No such device: plug the adapter in, or point COM%1 at it with  %2 --map COM%1=/dev/serial/by-id/...  (%2 --ports lists the ports).</source>
        <translation>没有这个设备：请插上适配器，或用  %2 --map COM%1=/dev/serial/by-id/...  让 COM%1 指向它（%2 --ports 列出各串口）。</translation>
    </message>
    <message>
        <source>Only root can open it (owner root, no access for any group): run the tool as root, or give the device to the dialout group with a udev rule (GROUP=&quot;dialout&quot;, MODE=&quot;0660&quot;).</source>
        <translation>只有 root 能打开它（属主为 root，任何组都无权访问）：请以 root 运行本工具，或用 udev 规则把设备交给 dialout 组（GROUP=&quot;dialout&quot;, MODE=&quot;0660&quot;）。</translation>
    </message>
    <message>
        <source>This user may not use it: join the %1 group with  sudo usermod -aG %1 &quot;$USER&quot;  (as root:  usermod -aG %1 %2), then log in again.</source>
        <translation>当前用户无权使用它：请用  sudo usermod -aG %1 &quot;$USER&quot;  加入 %1 组（以 root 身份：  usermod -aG %1 %2），然后重新登录。</translation>
    </message>
    <message>
        <source>The lock file %1 was left by process %2, which has ended, and this user cannot remove it: remove it as root (rm %1).</source>
        <translation>锁文件 %1 是已结束的进程 %2 留下的，当前用户无法删除它：请以 root 身份删除（rm %1）。</translation>
    </message>
    <message>
        <source>The port is in use or locked by another program; close that program (or its serial console) and try again.</source>
        <translation>该串口正被其他程序使用或锁定；请关闭那个程序（或它的串口控制台），然后再试。</translation>
    </message>
    <message>
        <source>in use by %1 (process %2)</source>
        <translation>正被 %1（进程 %2）使用</translation>
    </message>
    <message>
        <source>One program at a time drives the port: close that program, or wait until it ends, and try again.</source>
        <translation>一个串口同一时间只能由一个程序使用：请关闭那个程序，或等它结束，然后再试。</translation>
    </message>
    <message>
        <source>another program</source>
        <translation>其他程序</translation>
    </message>
    <message>
        <source>No such device: plug the adapter in, or check the device&apos;s name (%1 --ports lists the ports).</source>
        <translation>没有这个设备：请插上适配器，或检查设备名称（%1 --ports 列出各串口）。</translation>
    </message>
    <message>
        <source>No such device: plug the adapter in, or look up its COM number in the Device Manager (Ports (COM &amp; LPT)).</source>
        <translation>没有这个设备：请插上适配器，或在设备管理器中查看它的 COM 编号（端口 (COM 和 LPT)）。</translation>
    </message>
    <message>
        <source>It is not a serial port: give COMn (the Device Manager lists them under Ports (COM &amp; LPT)).</source>
        <translation>它不是串口：请给出 COMn（设备管理器在“端口 (COM 和 LPT)”下列出它们）。</translation>
    </message>
    <message>
        <source>It is not a serial port: give COMn or a serial device such as /dev/ttyUSB0 (%1 --ports lists the ports).</source>
        <translation>它不是串口：请给出 COMn 或串口设备，例如 /dev/ttyUSB0（%1 --ports 列出各串口）。</translation>
    </message>
    <message>
        <source>its lock file cannot be taken over</source>
        <translation>无法接管它的锁文件</translation>
    </message>
    <message>
        <source>zr4620d: COM%1 (%2) was lost: the device hung up (unplugged or switched off), and the port is closed. Plug it in and choose the port again (%3 --check-port tells whether it opens).</source>
        <translation>zr4620d：COM%1（%2）已断开：设备挂断了（被拔出或关闭），串口已关闭。请插上设备后重新选择串口（%3 --check-port 可检查能否打开）。</translation>
    </message>
    <message>
        <source>its lock file %1 names no process yet</source>
        <translation>它的锁文件 %1 尚未写明进程</translation>
    </message>
    <message>
        <source>Another program is taking the port now, or left a lock file without its process number: try again in a few seconds (such a file is removed once it is 5 s old).</source>
        <translation>另一个程序正在占用该串口，或留下了没有进程号的锁文件：请过几秒再试（这样的文件满 5 秒后会被删除）。</translation>
    </message>
    <message>
        <source>its lock file %1 is held by a process it does not name</source>
        <translation>它的锁文件 %1 被一个未在其中写明的进程占用</translation>
    </message>
    <message>
        <source>A program holds the lock without writing its number (lslocks shows which): close it and try again.</source>
        <translation>有程序占用了该锁却没有写入它的进程号（lslocks 可查看是哪个）：请关闭它后再试。</translation>
    </message>
    <message>
        <source>its lock file %1 is a symbolic link, which is not followed</source>
        <translation>它的锁文件 %1 是符号链接，不会跟随</translation>
    </message>
    <message>
        <source>A lock file is a plain file: remove the link (rm %1, as root where this user may not) and try again.</source>
        <translation>锁文件应是普通文件：请删除该链接（rm %1，当前用户无权时以 root 身份），然后再试。</translation>
    </message>
    <message>
        <source>its lock file %1 cannot be read by this user</source>
        <translation>当前用户无法读取它的锁文件 %1</translation>
    </message>
    <message>
        <source>Another user&apos;s program may hold the port: close it, or see as root who wrote the lock file (cat %1).</source>
        <translation>可能是其他用户的程序占用了该串口：请关闭它，或以 root 身份查看是谁写的锁文件（cat %1）。</translation>
    </message>
    <message>
        <source>a directory stands where its lock file %1 goes</source>
        <translation>它的锁文件 %1 的位置上是一个目录</translation>
    </message>
    <message>
        <source>No program makes such a directory: remove it (rm -r %1, as root where this user may not) and try again.</source>
        <translation>没有程序会建立这样的目录：请删除它（rm -r %1，当前用户无权时以 root 身份），然后再试。</translation>
    </message>
</context>
<context>
    <name>PortLinks</name>
    <message>
        <source>does not exist</source>
        <translation>不存在</translation>
    </message>
    <message>
        <source>cannot be examined (%1)</source>
        <translation>无法查看（%1）</translation>
    </message>
    <message>
        <source>is not a serial device</source>
        <translation>不是串口设备</translation>
    </message>
    <message>
        <source>is not a serial device but a stand-in for this process&apos;s terminal</source>
        <translation>不是串口设备，而是代表本进程终端的设备</translation>
    </message>
    <message>
        <source>does not open as a serial device (%1)</source>
        <translation>无法作为串口设备打开（%1）</translation>
    </message>
    <message>
        <source>is not a serial device (%1)</source>
        <translation>不是串口设备（%1）</translation>
    </message>
    <message>
        <source>Cannot create %1: %2.</source>
        <translation>无法创建 %1：%2。</translation>
    </message>
    <message>
        <source>Cannot create %1.</source>
        <translation>无法创建 %1。</translation>
    </message>
    <message>
        <source>Cannot remove %1: %2.</source>
        <translation>无法删除 %1：%2。</translation>
    </message>
    <message>
        <source>Cannot remove %1.</source>
        <translation>无法删除 %1。</translation>
    </message>
    <message>
        <source>Cannot create the link %1: %2.</source>
        <translation>无法创建链接 %1：%2。</translation>
    </message>
    <message>
        <source>Cannot create the link %1.</source>
        <translation>无法创建链接 %1。</translation>
    </message>
    <message>
        <source>, missing</source>
        <translation>，设备不存在</translation>
    </message>
    <message>
        <source>%1 -&gt; %2 (link in %3%4)</source>
        <translation>%1 -&gt; %2（链接位于 %3%4）</translation>
    </message>
    <message>
        <source>%1 = %2 (a file in the settings directory%3)</source>
        <translation>%1 = %2（设置目录中的一个文件%3）</translation>
    </message>
    <message>
        <source>%1 = %2 (no link, the fallback device%3)</source>
        <translation>%1 = %2（没有链接，使用默认设备%3）</translation>
    </message>
    <message>
        <source>%1 is not a link; it is left as it is. Remove it by hand to map %2.</source>
        <translation>%1 不是链接，保持原样。要映射 %2，请先手动删除它。</translation>
    </message>
    <message>
        <source>%1 has no link in %2; it stands for %3.</source>
        <translation>%1 在 %2 中没有链接；它代表 %3。</translation>
    </message>
    <message>
        <source>Removed %1; %2 now stands for %3.</source>
        <translation>已删除 %1；%2 现在代表 %3。</translation>
    </message>
    <message>
        <source>%1 %2 (a serial port is a terminal device, such as /dev/ttyUSB0 or a name under /dev/serial/by-id/); %3 is unchanged.</source>
        <translation>%1 %2（串口是终端设备，例如 /dev/ttyUSB0 或 /dev/serial/by-id/ 下的名称）；%3 未改动。</translation>
    </message>
    <message>
        <source>%1 -&gt; %2 (link in %3)</source>
        <translation>%1 -&gt; %2（链接位于 %3）</translation>
    </message>
    <message>
        <source>%1 -&gt; %2 (link in %3, not usable: %4)</source>
        <translation>%1 -&gt; %2（链接位于 %3，无法使用：%4）</translation>
    </message>
    <message>
        <source>%1 -&gt; %2 (network line, link in %3)</source>
        <translation>%1 -&gt; %2（网络线路，链接位于 %3）</translation>
    </message>
    <message>
        <source>%1; %2 is unchanged.</source>
        <translation>%1；%2 未改动。</translation>
    </message>
</context>
<context>
    <name>SettingsLocation</name>
    <message>
        <source>the settings directory %1 has a name that is not valid text in this locale; move the program or set XDG_CONFIG_HOME</source>
        <translation>设置目录 %1 的名称在当前区域设置下不是有效文本；请移动程序或设置 XDG_CONFIG_HOME</translation>
    </message>
    <message>
        <source>the program&apos;s own directory cannot be found</source>
        <translation>找不到程序自己的目录</translation>
    </message>
    <message>
        <source>%1 (installed: the user&apos;s settings directory)</source>
        <translation>%1（已安装：用户的设置目录）</translation>
    </message>
    <message>
        <source>%1 (portable: the program&apos;s directory)</source>
        <translation>%1（便携：程序所在目录）</translation>
    </message>
</context>
</TS>
