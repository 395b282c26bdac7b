<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>zentrivo::Binding</name>
    <message>
        <source>、</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>程序库 %1 缺少以下 %2 个入口：

%3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法加载程序库 %1。

%2

程序将退出。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>

程序将退出。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>

需要它们的页面暂不可用：%1。</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zentrivo::CAdvanceDlg</name>
    <message>
        <source>服务质量设置：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>优先级</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>快速设置</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>高级设置</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>互联网</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>在线游戏</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>音频或视频</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IP电话</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>VLAN标签</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TOS字段</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设置服务质量成功。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>本地设备尚未连接，请先连接本地设备。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设置服务质量失败。</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zentrivo::CCloseDlg</name>
    <message>
        <source>最小化到托盘</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>关闭</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>不再提示</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zentrivo::CLinkHistoryDlg</name>
    <message>
        <source>%1：未知</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>链路历史：%1 ↔ %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>最近 24 小时</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>最近 7 天</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>最近 30 天</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>还没有链路历史记录（未找到 %1）。

运行 ferrovex watch 定时记录各设备之间的速率后，这里会显示历史曲线。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法读取链路历史记录 %1：%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>这段时间内没有这条链路的记录。</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zentrivo::CLinkMapDlg</name>
    <message>
        <source>链路图</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>链路图：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正在读取各设备之间的速率…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>本地设备尚未连接，请先连接本地设备。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>本地设备未回报网络信息，显示的是上次的链路。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>网卡正被其他程序使用（如固件升级），链路图暂停更新。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>本地设备与 %1 台设备</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>；%1 台未回报，其链路显示为未知</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zentrivo::CLinkMapView</name>
    <message>
        <source>Qualcomm 系列</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Broadcom 系列</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>芯片未知</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>本机</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>未知</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mbit/s，去/回；点击设备查看其链路，点击连线查看历史</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mbit/s，去/回；点击连线查看历史</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
未回报它的链路</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 → %2：%3</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zentrivo::CNetworkDlg</name>
    <message>
        <source>类型</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>名称</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>物理地址</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>密码</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>速率</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>选项</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>电力线设备：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>链路图</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>网卡正被其他程序使用（如固件升级），列表暂停更新。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正在添加设备，请稍候</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zentrivo::CPLCAboutDlg</name>
    <message>
        <source>© Corvane 版权所有</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>版本：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>版权：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>官网：</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zentrivo::CPLCAddDevDLG</name>
    <message>
        <source>请输入设备的名称和密码</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设备名称：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设备密码：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ZR-(W)KM7***(P) 和ZR-(W)KM9***(P)设备无法通过设备密码加入网络.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>名字太长了。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>列表中存在同名设备，请选择其他名称。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>非法密码！</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zentrivo::CPLCDevDlg</name>
    <message>
        <source>正在校验密码</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zentrivo::CPLCUpgradeDLG</name>
    <message>
        <source>请选择NVM文件</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>打开NVM文件失败</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>读取NVM文件失败</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请选择GGL文件</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>打开GGL文件失败</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>读取GGL文件失败</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请选择PIB文件</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>打开PIB文件失败</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>读取PIB文件失败</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请选择正确的GGL文件</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请选择正确的PIB和NVM文件</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正在更新，请稍候。</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zentrivo::CStatusDlg</name>
    <message>
        <source>其他设备将与本设备断开连接。如需全部改名，请使用“系统”页的“设置所有设备网络名称”。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>本地设备：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>物理地址：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>网络名称：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>使用默认(HomePlugAV)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>密码：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>固件：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>网络名称长度应为4-23个字节</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>确定设置网络名称吗？</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正在设置设备的网络名称，请稍候。</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zentrivo::CSystemDlg</name>
    <message>
        <source>确定恢复本地设备出厂设置吗？</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正在恢复本地设备出厂设置，请稍候。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>确定恢复所有已正确输入密码的设备出厂设置吗？</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正在恢复所有设备出厂设置，请稍候。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>确定设置网络名称吗？这样会与未正确输入密码的设备断开连接。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正在设置设备的网络名称，请稍候。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> 等 %1 台</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>未输入正确密码、不会恢复并将断开连接：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>未输入正确密码、将断开连接：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>更新固件：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>恢复出厂设置：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设置所有设备网络名称：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>使用默认(HomePlugAV)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>网络名称长度应为4-23个字节</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>本地设备 (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zentrivo::CTimeLeft</name>
    <message>
        <source>即将完成，请稍候……</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>预计还需约 %1 秒</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zentrivo::CZentrivoDlg</name>
    <message>
        <source>未完成的设备（%1 台）：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设置成功</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>本地设备尚未连接，请先连接本地设备。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>密码错误！</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>密码正确。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设备添加失败！</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设备已添加到网络。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设置设备网络名称失败！</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>更新成功</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>更新失败</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>恢复设备出厂设置失败！</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>状态</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>网络</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>高级</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>系统</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>确定</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>打开</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>关于</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>退出</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>关闭时询问</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>桌面没有托盘区，窗口将最小化到任务栏。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>下次启动 Zentrivo 时将使用所选语言。</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zentrivo::CaptureRights</name>
    <message>
        <source>Zentrivo 没有打开网络适配器的权限，无法查找电力线设备。
请以 root 身份运行，或请管理员把你加入 zentrivo 组（之后重新登录）：sudo adduser %1 zentrivo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>未找到本地电力线设备。
请确认电力线适配器已通电，并用网线连接到本机网口，然后点击“刷新”。</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zentrivo::ConfigStore</name>
    <message>
        <source>config.ini 将超过 1 MiB，本次设置未保存。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>config.ini 无法读取或不是普通文件，本次设置未保存。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法写入 config.ini，本次设置未保存。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>config.ini 是符号链接，已拒绝使用，设置将不会保存。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>config.ini 不是普通文件，已拒绝使用，设置将不会保存。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>config.ini 过大（超过 1 MiB），已拒绝使用，设置将不会保存。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法读取 config.ini，设置将不会保存。</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zentrivo::DemoTour</name>
    <message>
        <source>客厅</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>书房</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zentrivo::DeviceText</name>
    <message>
        <source>设备%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zentrivo::Main</name>
    <message>
        <source>确定</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zentrivo::Outcomes</name>
    <message>
        <source>前一步失败，未执行</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无应答</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设备拒绝（状态 0x%1）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>应答超时</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>网卡收发失败</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>两台设备同时应答</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>网卡被其他程序占用</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>输入无效</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>未找到本地设备</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>未确认</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
