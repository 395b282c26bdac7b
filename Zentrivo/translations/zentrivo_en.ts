<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>zentrivo::Binding</name>
    <message>
        <source>、</source>
        <extracomment>Between the items of a list in a sentence.</extracomment>
        <translation>, </translation>
    </message>
    <message>
        <source>程序库 %1 缺少以下 %2 个入口：

%3</source>
        <translation>The library %1 lacks these %2 entry points:

%3</translation>
    </message>
    <message>
        <source>无法加载程序库 %1。

%2

程序将退出。</source>
        <translation>Cannot load the library %1.

%2

The program will exit.</translation>
    </message>
    <message>
        <source>

程序将退出。</source>
        <translation>

The program will exit.</translation>
    </message>
    <message>
        <source>

需要它们的页面暂不可用：%1。</source>
        <translation>

The pages that need them are not available: %1.</translation>
    </message>
</context>
<context>
    <name>zentrivo::CAdvanceDlg</name>
    <message>
        <source>服务质量设置：</source>
        <translation>Quality of service:</translation>
    </message>
    <message>
        <source>优先级</source>
        <translation>Priority</translation>
    </message>
    <message>
        <source>快速设置</source>
        <translation>Quick setup</translation>
    </message>
    <message>
        <source>高级设置</source>
        <translation>Advanced setup</translation>
    </message>
    <message>
        <source>互联网</source>
        <translation>Internet</translation>
    </message>
    <message>
        <source>在线游戏</source>
        <translation>Online games</translation>
    </message>
    <message>
        <source>音频或视频</source>
        <translation>Audio or video</translation>
    </message>
    <message>
        <source>IP电话</source>
        <translation>IP phone</translation>
    </message>
    <message>
        <source>VLAN标签</source>
        <translation>VLAN tag</translation>
    </message>
    <message>
        <source>TOS字段</source>
        <translation>TOS field</translation>
    </message>
    <message>
        <source>设置服务质量成功。</source>
        <translation>Quality of service set.</translation>
    </message>
    <message>
        <source>本地设备尚未连接，请先连接本地设备。</source>
        <translation>The local device is not connected. Connect it first.</translation>
    </message>
    <message>
        <source>设置服务质量失败。</source>
        <translation>Setting the quality of service failed.</translation>
    </message>
    <message>
        <source>VLAN 优先级 %1</source>
        <translation>VLAN priority %1</translation>
    </message>
    <message>
        <source>TOS 优先级 %1</source>
        <translation>TOS priority %1</translation>
    </message>
</context>
<context>
    <name>zentrivo::CCloseDlg</name>
    <message>
        <source>最小化到托盘</source>
        <translation>Minimise to the tray</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>不再提示</source>
        <translation>Do not ask again</translation>
    </message>
    <message>
        <source>最小化到任务栏</source>
        <translation>Minimise to the task bar</translation>
    </message>
</context>
<context>
    <name>zentrivo::CDrawnDialog</name>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>zentrivo::CLinkHistoryDlg</name>
    <message>
        <source>%1：未知</source>
        <translation>%1: unknown</translation>
    </message>
    <message>
        <source>链路历史：%1 ↔ %2</source>
        <translation>Link history: %1 ↔ %2</translation>
    </message>
    <message>
        <source>最近 24 小时</source>
        <translation>Last 24 hours</translation>
    </message>
    <message>
        <source>最近 7 天</source>
        <translation>Last 7 days</translation>
    </message>
    <message>
        <source>最近 30 天</source>
        <translation>Last 30 days</translation>
    </message>
    <message>
        <source>还没有链路历史记录（未找到 %1）。

运行 ferrovex watch 定时记录各设备之间的速率后，这里会显示历史曲线。</source>
        <translation>No link history yet (%1 not found).

Run ferrovex watch to record the rates between the devices at intervals; their history then shows here.</translation>
    </message>
    <message>
        <source>无法读取链路历史记录 %1：%2</source>
        <translation>Cannot read the link history %1: %2</translation>
    </message>
    <message>
        <source>这段时间内没有这条链路的记录。</source>
        <translation>No records of this link in this period.</translation>
    </message>
    <message>
        <source>时间范围</source>
        <translation>Time span</translation>
    </message>
    <message>
        <source>链路历史图</source>
        <translation>Link history chart</translation>
    </message>
    <message>
        <source>记录始于 %1，短于所选时间范围</source>
        <translation>Recorded since %1, less than the chosen span</translation>
    </message>
</context>
<context>
    <name>zentrivo::CLinkMapDlg</name>
    <message>
        <source>链路图</source>
        <translation>Link map</translation>
    </message>
    <message>
        <source>链路图：</source>
        <translation>Link map:</translation>
    </message>
    <message>
        <source>正在读取各设备之间的速率…</source>
        <translation>Reading the rates between the devices…</translation>
    </message>
    <message>
        <source>本地设备尚未连接，请先连接本地设备。</source>
        <translation>The local device is not connected. Connect it first.</translation>
    </message>
    <message>
        <source>本地设备未回报网络信息，显示的是上次的链路。</source>
        <translation>The local device reported no network information; the last links are shown.</translation>
    </message>
    <message>
        <source>网卡正被其他程序使用（如固件升级），链路图暂停更新。</source>
        <translation>The adapter is in use by another program; the link map is paused.</translation>
    </message>
    <message>
        <source>本地设备与 %1 台设备</source>
        <translation>The local device and %1 station(s)</translation>
    </message>
    <message>
        <source>；%1 台未回报，其链路显示为未知</source>
        <translation>; %1 did not report, their links show as unknown</translation>
    </message>
</context>
<context>
    <name>zentrivo::CLinkMapView</name>
    <message>
        <source>Qualcomm 系列</source>
        <translation>Qualcomm family</translation>
    </message>
    <message>
        <source>Broadcom 系列</source>
        <translation>Broadcom family</translation>
    </message>
    <message>
        <source>芯片未知</source>
        <translation>Chip unknown</translation>
    </message>
    <message>
        <source>本机</source>
        <translation>Local</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source>
未回报它的链路</source>
        <translation>
Did not report its links</translation>
    </message>
    <message>
        <source>%1 → %2：%3</source>
        <translation>%1 → %2: %3</translation>
    </message>
    <message>
        <source>链路图</source>
        <translation>Link map</translation>
    </message>
    <message>
        <source>%1 ↔ %2：%3</source>
        <translation>%1 ↔ %2: %3</translation>
    </message>
    <message>
        <source>速率未知</source>
        <translation>rate unknown</translation>
    </message>
    <message>
        <source>%1 Mbit/s</source>
        <translation>%1 Mbit/s</translation>
    </message>
    <message>
        <source>Mbit/s：所选设备发出/收到；点设备看链路，点连线看历史</source>
        <translation>Mbit/s out/in of the chosen device; click a device or a line for more</translation>
    </message>
    <message>
        <source>Mbit/s：靠近标签的设备发出/收到；点击连线查看历史</source>
        <translation>Mbit/s out/in of the end nearer the label; click a line for its history</translation>
    </message>
</context>
<context>
    <name>zentrivo::CNetworkDlg</name>
    <message>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>物理地址</source>
        <translation>MAC</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>速率</source>
        <translation>Rate</translation>
    </message>
    <message>
        <source>选项</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>电力线设备：</source>
        <translation>Powerline devices:</translation>
    </message>
    <message>
        <source>链路图</source>
        <translation>Link map</translation>
    </message>
    <message>
        <source>正在添加设备，请稍候</source>
        <translation>Adding the device, please wait</translation>
    </message>
    <message>
        <source>设备列表</source>
        <translation>Device list</translation>
    </message>
    <message numerus="yes">
        <source>另有 %n 台设备未列出</source>
        <translation>
            <numerusform>%n more device not listed</numerusform>
            <numerusform>%n more devices not listed</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>zentrivo::CPLCAboutDlg</name>
    <message>
        <source>© Corvane 版权所有</source>
        <translation>© Corvane, all rights reserved</translation>
    </message>
    <message>
        <source>版本：</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>版权：</source>
        <translation>Copyright:</translation>
    </message>
    <message>
        <source>官网：</source>
        <translation>Website:</translation>
    </message>
    <message>
        <source>官网</source>
        <translation>Website</translation>
    </message>
</context>
<context>
    <name>zentrivo::CPLCAddDevDLG</name>
    <message>
        <source>请输入设备的名称和密码</source>
        <translation>Enter name and password</translation>
    </message>
    <message>
        <source>设备名称：</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>设备密码：</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>ZR-(W)KM7***(P) 和ZR-(W)KM9***(P)设备无法通过设备密码加入网络.</source>
        <translation>ZR-(W)KM7***(P) and ZR-(W)KM9***(P) devices cannot join by device password.</translation>
    </message>
    <message>
        <source>名字太长了。</source>
        <translation>The name is too long.</translation>
    </message>
    <message>
        <source>列表中存在同名设备，请选择其他名称。</source>
        <translation>A device in the list has this name. Choose another name.</translation>
    </message>
    <message>
        <source>非法密码！</source>
        <translation>Invalid password!</translation>
    </message>
    <message>
        <source>设备名称</source>
        <translation>Device name</translation>
    </message>
    <message>
        <source>最多 %1 个字节</source>
        <translation>at most %1 bytes</translation>
    </message>
    <message>
        <source>设备密码</source>
        <translation>Device password</translation>
    </message>
    <message>
        <source>格式 XXXX-XXXX-XXXX-XXXX</source>
        <translation>in the form XXXX-XXXX-XXXX-XXXX</translation>
    </message>
    <message>
        <source>名称最多 %1 个字节（一个汉字占 3 个字节）。</source>
        <translation>A name holds at most %1 bytes (a Chinese character takes 3).</translation>
    </message>
</context>
<context>
    <name>zentrivo::CPLCButton</name>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>网络</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>高级</source>
        <translation>Advanced</translation>
    </message>
    <message>
        <source>系统</source>
        <translation>System</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>添加设备</source>
        <translation>Add device</translation>
    </message>
    <message>
        <source>应用</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>修改</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>更新固件</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>恢复本地设备</source>
        <translation>Local device</translation>
    </message>
    <message>
        <source>恢复所有设备</source>
        <translation>All devices</translation>
    </message>
    <message>
        <source>设置所有设备</source>
        <translation>Set on all</translation>
    </message>
</context>
<context>
    <name>zentrivo::CPLCDevDlg</name>
    <message>
        <source>正在校验密码</source>
        <translation>Checking the password</translation>
    </message>
    <message>
        <source>无密码</source>
        <translation>no password</translation>
    </message>
    <message>
        <source>密码 %1</source>
        <translation>password %1</translation>
    </message>
    <message>
        <source>密码 %1（未验证）</source>
        <translation>password %1 (not verified)</translation>
    </message>
    <message>
        <source>%1，物理地址 %2，%3，速率 %4</source>
        <translation>%1, address %2, %3, rate %4</translation>
    </message>
    <message>
        <source>修改 %1</source>
        <translation>Modify %1</translation>
    </message>
</context>
<context>
    <name>zentrivo::CPLCMsgDlg</name>
    <message>
        <source>未完成的设备</source>
        <translation>Devices not done</translation>
    </message>
</context>
<context>
    <name>zentrivo::CPLCUpgradeDLG</name>
    <message>
        <source>请选择NVM文件</source>
        <translation>Choose the NVM file</translation>
    </message>
    <message>
        <source>打开NVM文件失败</source>
        <translation>Cannot open the NVM file</translation>
    </message>
    <message>
        <source>读取NVM文件失败</source>
        <translation>Cannot read the NVM file</translation>
    </message>
    <message>
        <source>请选择GGL文件</source>
        <translation>Choose the GGL file</translation>
    </message>
    <message>
        <source>打开GGL文件失败</source>
        <translation>Cannot open the GGL file</translation>
    </message>
    <message>
        <source>读取GGL文件失败</source>
        <translation>Cannot read the GGL file</translation>
    </message>
    <message>
        <source>请选择PIB文件</source>
        <translation>Choose the PIB file</translation>
    </message>
    <message>
        <source>打开PIB文件失败</source>
        <translation>Cannot open the PIB file</translation>
    </message>
    <message>
        <source>读取PIB文件失败</source>
        <translation>Cannot read the PIB file</translation>
    </message>
    <message>
        <source>请选择正确的GGL文件</source>
        <translation>Choose the right GGL file</translation>
    </message>
    <message>
        <source>请选择正确的PIB和NVM文件</source>
        <translation>Choose the right PIB and NVM files</translation>
    </message>
    <message>
        <source>正在更新，请稍候。</source>
        <translation>Updating, please wait.</translation>
    </message>
    <message>
        <source>%1 文件 (*.%1)</source>
        <extracomment>The file dialog&apos;s filter: the kind of file, then its pattern.</extracomment>
        <translation>%1 files (*.%1)</translation>
    </message>
    <message>
        <source>%1 文件</source>
        <translation>%1 file</translation>
    </message>
    <message>
        <source>选择%1文件</source>
        <translation>Choose the %1 file</translation>
    </message>
</context>
<context>
    <name>zentrivo::CStatusDlg</name>
    <message>
        <source>其他设备将与本设备断开连接。如需全部改名，请使用“系统”页的“设置所有设备网络名称”。</source>
        <translation>The other devices will lose their link to this one. To rename all of them, use “Network name of all devices” on the System page.</translation>
    </message>
    <message>
        <source>本地设备：</source>
        <translation>Local device:</translation>
    </message>
    <message>
        <source>物理地址：</source>
        <translation>MAC address:</translation>
    </message>
    <message>
        <source>网络名称：</source>
        <translation>Network name:</translation>
    </message>
    <message>
        <source>使用默认(HomePlugAV)</source>
        <translation>Use default (HomePlugAV)</translation>
    </message>
    <message>
        <source>密码：</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>固件：</source>
        <translation>Firmware:</translation>
    </message>
    <message>
        <source>网络名称长度应为4-23个字节</source>
        <translation>A network name is 4 to 23 bytes long.</translation>
    </message>
    <message>
        <source>确定设置网络名称吗？</source>
        <translation>Set the network name?</translation>
    </message>
    <message>
        <source>正在设置设备的网络名称，请稍候。</source>
        <translation>Setting the network name, please wait.</translation>
    </message>
    <message>
        <source>网络名称</source>
        <translation>Network name</translation>
    </message>
</context>
<context>
    <name>zentrivo::CSystemDlg</name>
    <message>
        <source>确定恢复本地设备出厂设置吗？</source>
        <translation>Reset the local device to its factory settings?</translation>
    </message>
    <message>
        <source>正在恢复本地设备出厂设置，请稍候。</source>
        <translation>Resetting the local device, please wait.</translation>
    </message>
    <message>
        <source>确定恢复所有已正确输入密码的设备出厂设置吗？</source>
        <translation>Reset every device whose password is confirmed to its factory settings?</translation>
    </message>
    <message>
        <source>正在恢复所有设备出厂设置，请稍候。</source>
        <translation>Resetting all devices, please wait.</translation>
    </message>
    <message>
        <source>确定设置网络名称吗？这样会与未正确输入密码的设备断开连接。</source>
        <translation>Set the network name? Devices without a confirmed password will lose their link.</translation>
    </message>
    <message>
        <source>正在设置设备的网络名称，请稍候。</source>
        <translation>Setting the network name, please wait.</translation>
    </message>
    <message>
        <source> 等 %1 台</source>
        <translation> and others, %1 in all</translation>
    </message>
    <message>
        <source>未输入正确密码、不会恢复并将断开连接：%1</source>
        <translation>No confirmed password, not reset, will lose their link: %1</translation>
    </message>
    <message>
        <source>未输入正确密码、将断开连接：%1</source>
        <translation>No confirmed password, will lose their link: %1</translation>
    </message>
    <message>
        <source>更新固件：</source>
        <translation>Firmware update:</translation>
    </message>
    <message>
        <source>恢复出厂设置：</source>
        <translation>Factory reset:</translation>
    </message>
    <message>
        <source>设置所有设备网络名称：</source>
        <translation>Network name of all devices:</translation>
    </message>
    <message>
        <source>使用默认(HomePlugAV)</source>
        <translation>Use default (HomePlugAV)</translation>
    </message>
    <message>
        <source>网络名称长度应为4-23个字节</source>
        <translation>A network name is 4 to 23 bytes long.</translation>
    </message>
    <message>
        <source>本地设备 (%1)</source>
        <translation>Local device (%1)</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>、</source>
        <extracomment>Between the names of a list in a sentence.</extracomment>
        <translation>, </translation>
    </message>
    <message>
        <source>所有设备的网络名称</source>
        <translation>Network name of all devices</translation>
    </message>
</context>
<context>
    <name>zentrivo::CTimeLeft</name>
    <message>
        <source>即将完成，请稍候……</source>
        <translation>Almost done, please wait…</translation>
    </message>
    <message>
        <source>预计还需约 %1 秒</source>
        <translation>About %1 s left</translation>
    </message>
</context>
<context>
    <name>zentrivo::CZentrivoDlg</name>
    <message>
        <source>未完成的设备（%1 台）：</source>
        <translation>Devices not done (%1):</translation>
    </message>
    <message>
        <source>设置成功</source>
        <translation>Settings applied</translation>
    </message>
    <message>
        <source>本地设备尚未连接，请先连接本地设备。</source>
        <translation>The local device is not connected. Connect it first.</translation>
    </message>
    <message>
        <source>密码错误！</source>
        <translation>Wrong password!</translation>
    </message>
    <message>
        <source>密码正确。</source>
        <translation>Password correct.</translation>
    </message>
    <message>
        <source>设备添加失败！</source>
        <translation>Adding the device failed!</translation>
    </message>
    <message>
        <source>设备已添加到网络。</source>
        <translation>The device was added to the network.</translation>
    </message>
    <message>
        <source>设置设备网络名称失败！</source>
        <translation>Setting the network name failed!</translation>
    </message>
    <message>
        <source>更新成功</source>
        <translation>Firmware updated</translation>
    </message>
    <message>
        <source>更新失败</source>
        <translation>Firmware update failed</translation>
    </message>
    <message>
        <source>恢复设备出厂设置失败！</source>
        <translation>Factory reset failed!</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>网络</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>高级</source>
        <translation>Advanced</translation>
    </message>
    <message>
        <source>系统</source>
        <translation>System</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>关闭时询问</source>
        <translation>Ask when closing</translation>
    </message>
    <message>
        <source>桌面没有托盘区，窗口将最小化到任务栏。</source>
        <translation>The desktop has no tray: the window is minimised to the task bar.</translation>
    </message>
    <message>
        <source>下次启动 Zentrivo 时将使用所选语言。</source>
        <translation>Zentrivo uses the chosen language from its next start.</translation>
    </message>
    <message>
        <source>电力线网络管理</source>
        <translation>Powerline network manager</translation>
    </message>
    <message>
        <source>最小化</source>
        <translation>Minimise</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>菜单</source>
        <translation>Menu</translation>
    </message>
</context>
<context>
    <name>zentrivo::CaptureRights</name>
    <message>
        <source>Zentrivo 没有打开网络适配器的权限，无法查找电力线设备。
请以 root 身份运行，或请管理员把你加入 zentrivo 组（之后重新登录）：sudo adduser %1 zentrivo</source>
        <translation>Zentrivo has no right to open the network adapters and cannot look for powerline devices.
Run it as root, or ask an administrator to add you to the zentrivo group (then log in again): sudo adduser %1 zentrivo</translation>
    </message>
    <message>
        <source>未找到本地电力线设备。
请确认电力线适配器已通电，并用网线连接到本机网口，然后点击“刷新”。</source>
        <translation>No local powerline device found.
Check that the powerline adapter is powered and cabled to this computer&apos;s network port, then click “Refresh”.</translation>
    </message>
</context>
<context>
    <name>zentrivo::ConfigStore</name>
    <message>
        <source>config.ini 将超过 1 MiB，本次设置未保存。</source>
        <translation>config.ini would exceed 1 MiB: these settings were not saved.</translation>
    </message>
    <message>
        <source>config.ini 无法读取或不是普通文件，本次设置未保存。</source>
        <translation>config.ini cannot be read or is not a regular file: these settings were not saved.</translation>
    </message>
    <message>
        <source>无法写入 config.ini，本次设置未保存。</source>
        <translation>Cannot write config.ini: these settings were not saved.</translation>
    </message>
    <message>
        <source>config.ini 是符号链接，已拒绝使用，设置将不会保存。</source>
        <translation>config.ini is a symbolic link and was refused: settings will not be saved.</translation>
    </message>
    <message>
        <source>config.ini 不是普通文件，已拒绝使用，设置将不会保存。</source>
        <translation>config.ini is not a regular file and was refused: settings will not be saved.</translation>
    </message>
    <message>
        <source>config.ini 过大（超过 1 MiB），已拒绝使用，设置将不会保存。</source>
        <translation>config.ini is too large (over 1 MiB) and was refused: settings will not be saved.</translation>
    </message>
    <message>
        <source>无法读取 config.ini，设置将不会保存。</source>
        <translation>Cannot read config.ini: settings will not be saved.</translation>
    </message>
</context>
<context>
    <name>zentrivo::DemoTour</name>
    <message>
        <source>客厅</source>
        <translation>Living room</translation>
    </message>
    <message>
        <source>书房</source>
        <translation>Study</translation>
    </message>
</context>
<context>
    <name>zentrivo::DeviceText</name>
    <message>
        <source>设备%1</source>
        <translation>Device %1</translation>
    </message>
</context>
<context>
    <name>zentrivo::Main</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>zentrivo::Outcomes</name>
    <message>
        <source>前一步失败，未执行</source>
        <translation>not done, an earlier step failed</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>no answer</translation>
    </message>
    <message>
        <source>设备拒绝（状态 0x%1）</source>
        <translation>refused by the device (status 0x%1)</translation>
    </message>
    <message>
        <source>应答超时</source>
        <translation>answer too late</translation>
    </message>
    <message>
        <source>网卡收发失败</source>
        <translation>network adapter failed</translation>
    </message>
    <message>
        <source>两台设备同时应答</source>
        <translation>two devices answered</translation>
    </message>
    <message>
        <source>网卡被其他程序占用</source>
        <translation>network adapter busy with another program</translation>
    </message>
    <message>
        <source>输入无效</source>
        <translation>invalid input</translation>
    </message>
    <message>
        <source>未找到本地设备</source>
        <translation>no local device found</translation>
    </message>
    <message>
        <source>未确认</source>
        <translation>not confirmed</translation>
    </message>
    <message>
        <source>网卡正被其他程序使用（如固件升级），请稍后再试。</source>
        <translation>Another program is using the network adapter (a firmware upgrade, say). Please try again later.</translation>
    </message>
    <message>
        <source>网卡正被其他程序使用，暂停更新。</source>
        <translation>Adapter in use by another program; updates paused.</translation>
    </message>
</context>
</TS>
