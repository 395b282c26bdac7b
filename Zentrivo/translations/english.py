#!/usr/bin/python3
"""Fills Zentrivo's English translation: zentrivo_en.ts gets the English of every source text
listed here (by context, or for any context with None). Run after `ninja update_translations`
when texts were added:  /usr/bin/python3 Zentrivo/translations/english.py
Terms: 本地设备 local device, 设备 device, 网络名称 network name, 设备密码 device password,
服务质量 quality of service, 固件 firmware, 恢复出厂设置 factory reset, 链路图 link map,
物理地址 MAC address, 速率 rate, 网卡 network adapter.
"""

import html
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))

# Texts that read the same in every context.
COMMON = {
    "、": ", ",
    "本地设备尚未连接，请先连接本地设备。": "The local device is not connected. Connect it first.",
    "状态": "Status",
    "网络": "Network",
    "高级": "Advanced",
    "系统": "System",
    "确定": "OK",
    "链路图": "Link map",
    "使用默认(HomePlugAV)": "Use default (HomePlugAV)",
    "网络名称长度应为4-23个字节": "A network name is 4 to 23 bytes long.",
    "正在设置设备的网络名称，请稍候。": "Setting the network name, please wait.",
    "确定设置网络名称吗？": "Set the network name?",
    "正在添加设备，请稍候": "Adding the device, please wait",
    "%1：%2": "%1: %2",
    "未知": "unknown",
    "书房": "Study",
    "客厅": "Living room",
}

TEXTS = {
    # The library's binding
    "程序库 %1 缺少以下 %2 个入口：\n\n%3":
        "The library %1 lacks these %2 entry points:\n\n%3",
    "无法加载程序库 %1。\n\n%2\n\n程序将退出。":
        "Cannot load the library %1.\n\n%2\n\nThe program will exit.",
    "\n\n程序将退出。": "\n\nThe program will exit.",
    "\n\n需要它们的页面暂不可用：%1。": "\n\nThe pages that need them are not available: %1.",
    # Advanced page
    "服务质量设置：": "Quality of service:",
    "优先级": "Priority",
    "快速设置": "Quick setup",
    "高级设置": "Advanced setup",
    "互联网": "Internet",
    "在线游戏": "Online games",
    "音频或视频": "Audio or video",
    "IP电话": "IP phone",
    "VLAN标签": "VLAN tag",
    "TOS字段": "TOS field",
    "设置服务质量成功。": "Quality of service set.",
    "设置服务质量失败。": "Setting the quality of service failed.",
    # Close dialog
    "最小化到托盘": "Minimise to the tray",
    "关闭": "Exit",
    "不再提示": "Do not ask again",
    # Link history and map
    "%1：未知": "%1: unknown",
    "链路历史：%1 ↔ %2": "Link history: %1 ↔ %2",
    "最近 24 小时": "Last 24 hours",
    "最近 7 天": "Last 7 days",
    "最近 30 天": "Last 30 days",
    "还没有链路历史记录（未找到 %1）。\n\n"
    "运行 ferrovex watch 定时记录各设备之间的速率后，这里会显示历史曲线。":
        "No link history yet (%1 not found).\n\n"
        "Run ferrovex watch to record the rates between the devices at intervals; "
        "their history then shows here.",
    "无法读取链路历史记录 %1：%2": "Cannot read the link history %1: %2",
    "这段时间内没有这条链路的记录。": "No records of this link in this period.",
    "链路图：": "Link map:",
    "正在读取各设备之间的速率…": "Reading the rates between the devices…",
    "本地设备未回报网络信息，显示的是上次的链路。":
        "The local device reported no network information; the last links are shown.",
    "网卡正被其他程序使用（如固件升级），链路图暂停更新。":
        "Another program is using the network adapter (a firmware update, for example); "
        "the link map is paused.",
    "本地设备与 %1 台设备": "The local device and %1 station(s)",
    "；%1 台未回报，其链路显示为未知": "; %1 did not report, their links show as unknown",
    "Qualcomm 系列": "Qualcomm family",
    "Broadcom 系列": "Broadcom family",
    "芯片未知": "Chip unknown",
    "本机": "Local",
    "Mbit/s，去/回；点击设备查看其链路，点击连线查看历史":
        "Mbit/s, there/back; click a device for its links, a line for its history",
    "Mbit/s，去/回；点击连线查看历史": "Mbit/s, there/back; click a line for its history",
    "\n未回报它的链路": "\nDid not report its links",
    "%1 → %2：%3": "%1 → %2: %3",
    # Network page
    "类型": "Type",
    "名称": "Name",
    "物理地址": "MAC",  # a column heading of 100 pixels
    "密码": "Password",
    "速率": "Rate",
    "选项": "Options",
    "电力线设备：": "Powerline devices:",
    "网卡正被其他程序使用（如固件升级），列表暂停更新。":
        "Another program is using the network adapter (a firmware update, for example); "
        "the list is paused.",
    # About dialog
    "© Corvane 版权所有": "© Corvane, all rights reserved",
    "版本：": "Version:",
    "版权：": "Copyright:",
    "官网：": "Website:",
    # Add-device dialog
    "请输入设备的名称和密码": "Enter name and password",
    "设备名称：": "Name:",
    "设备密码：": "Password:",
    "ZR-(W)KM7***(P) 和ZR-(W)KM9***(P)设备无法通过设备密码加入网络.":
        "ZR-(W)KM7***(P) and ZR-(W)KM9***(P) devices cannot join by device password.",
    "名字太长了。": "The name is too long.",
    "列表中存在同名设备，请选择其他名称。":
        "A device in the list has this name. Choose another name.",
    "非法密码！": "Invalid password!",
    # Captions of the pictures
    "确认": "OK",
    "取消": "Cancel",
    "保存": "Save",
    "刷新": "Refresh",
    "添加设备": "Add device",
    "应用": "Apply",
    "修改": "Change",
    "更新固件": "Update",
    "恢复本地设备": "Local device",
    "恢复所有设备": "All devices",
    "设置所有设备": "Set on all",
    "正在校验密码": "Checking the password",
    # Upgrade dialog
    "请选择NVM文件": "Choose the NVM file",
    "打开NVM文件失败": "Cannot open the NVM file",
    "读取NVM文件失败": "Cannot read the NVM file",
    "请选择GGL文件": "Choose the GGL file",
    "打开GGL文件失败": "Cannot open the GGL file",
    "读取GGL文件失败": "Cannot read the GGL file",
    "请选择PIB文件": "Choose the PIB file",
    "打开PIB文件失败": "Cannot open the PIB file",
    "读取PIB文件失败": "Cannot read the PIB file",
    "请选择正确的GGL文件": "Choose the right GGL file",
    "请选择正确的PIB和NVM文件": "Choose the right PIB and NVM files",
    "正在更新，请稍候。": "Updating, please wait.",
    # Status page
    "其他设备将与本设备断开连接。如需全部改名，请使用“系统”页的“设置所有设备网络名称”。":
        "The other devices will lose their link to this one. To rename all of them, use "
        "\u201cNetwork name of all devices\u201d on the System page.",
    "本地设备：": "Local device:",
    "物理地址：": "MAC address:",
    "网络名称：": "Network name:",
    "密码：": "Password:",
    "固件：": "Firmware:",
    # System page
    "确定恢复本地设备出厂设置吗？": "Reset the local device to its factory settings?",
    "正在恢复本地设备出厂设置，请稍候。": "Resetting the local device, please wait.",
    "确定恢复所有已正确输入密码的设备出厂设置吗？":
        "Reset every device whose password is confirmed to its factory settings?",
    "正在恢复所有设备出厂设置，请稍候。": "Resetting all devices, please wait.",
    "确定设置网络名称吗？这样会与未正确输入密码的设备断开连接。":
        "Set the network name? Devices without a confirmed password will lose their link.",
    " 等 %1 台": " and others, %1 in all",
    "未输入正确密码、不会恢复并将断开连接：%1":
        "No confirmed password, not reset, will lose their link: %1",
    "未输入正确密码、将断开连接：%1": "No confirmed password, will lose their link: %1",
    "更新固件：": "Firmware update:",
    "恢复出厂设置：": "Factory reset:",
    "设置所有设备网络名称：": "Network name of all devices:",
    "本地设备 (%1)": "Local device (%1)",
    # Time left
    "即将完成，请稍候……": "Almost done, please wait…",
    "预计还需约 %1 秒": "About %1 s left",
    # Main window and notices
    "未完成的设备（%1 台）：": "Devices not done (%1):",
    "设置成功": "Settings applied",
    "密码错误！": "Wrong password!",
    "密码正确。": "Password correct.",
    "设备添加失败！": "Adding the device failed!",
    "设备已添加到网络。": "The device was added to the network.",
    "设置设备网络名称失败！": "Setting the network name failed!",
    "更新成功": "Firmware updated",
    "更新失败": "Firmware update failed",
    "恢复设备出厂设置失败！": "Factory reset failed!",
    "打开": "Open",
    "关于": "About",
    "退出": "Exit",
    "关闭时询问": "Ask when closing",
    "桌面没有托盘区，窗口将最小化到任务栏。":
        "The desktop has no tray: the window is minimised to the task bar.",
    "下次启动 Zentrivo 时将使用所选语言。":
        "Zentrivo uses the chosen language from its next start.",
    "电力线网络管理": "Powerline network manager",
    # Capture rights
    "Zentrivo 没有打开网络适配器的权限，无法查找电力线设备。\n"
    "请以 root 身份运行，或请管理员把你加入 zentrivo 组（之后重新登录）："
    "sudo adduser %1 zentrivo":
        "Zentrivo has no right to open the network adapters and cannot look for powerline "
        "devices.\nRun it as root, or ask an administrator to add you to the zentrivo group "
        "(then log in again): sudo adduser %1 zentrivo",
    "未找到本地电力线设备。\n"
    "请确认电力线适配器已通电，并用网线连接到本机网口，然后点击“刷新”。":
        "No local powerline device found.\nCheck that the powerline adapter is powered and "
        "cabled to this computer's network port, then click \u201cRefresh\u201d.",
    # config.ini
    "config.ini 将超过 1 MiB，本次设置未保存。":
        "config.ini would exceed 1 MiB: these settings were not saved.",
    "config.ini 无法读取或不是普通文件，本次设置未保存。":
        "config.ini cannot be read or is not a regular file: these settings were not saved.",
    "无法写入 config.ini，本次设置未保存。":
        "Cannot write config.ini: these settings were not saved.",
    "config.ini 是符号链接，已拒绝使用，设置将不会保存。":
        "config.ini is a symbolic link and was refused: settings will not be saved.",
    "config.ini 不是普通文件，已拒绝使用，设置将不会保存。":
        "config.ini is not a regular file and was refused: settings will not be saved.",
    "config.ini 过大（超过 1 MiB），已拒绝使用，设置将不会保存。":
        "config.ini is too large (over 1 MiB) and was refused: settings will not be saved.",
    "无法读取 config.ini，设置将不会保存。":
        "Cannot read config.ini: settings will not be saved.",
    # Device names and outcomes
    "设备%1": "Device %1",
    "前一步失败，未执行": "not done, an earlier step failed",
    "无应答": "no answer",
    "设备拒绝（状态 0x%1）": "refused by the device (status 0x%1)",
    "应答超时": "answer too late",
    "网卡收发失败": "network adapter failed",
    "两台设备同时应答": "two devices answered",
    "网卡被其他程序占用": "network adapter busy with another program",
    "输入无效": "invalid input",
    "未找到本地设备": "no local device found",
    "未确认": "not confirmed",
}

# The same source in another context reads differently there.
BY_CONTEXT = {
    ("zentrivo::CCloseDlg", "关闭"): "Exit",
}


def english(context, source):
    return BY_CONTEXT.get((context, source)) or TEXTS.get(source) or COMMON.get(source)


def main():
    path = os.path.join(HERE, "zentrivo_en.ts")
    text = open(path, encoding="utf-8").read()
    missing = []

    def fill_context(match):
        context = html.unescape(re.search(r"<name>(.*?)</name>", match.group(0)).group(1))

        def fill(message):
            source = html.unescape(re.search(r"<source>(.*?)</source>", message.group(0),
                                             re.S).group(1))
            translated = english(context, source)
            if translated is None:
                missing.append((context, source))
                return message.group(0)
            body = html.escape(translated, quote=False)
            return re.sub(r"<translation[^>]*>.*?</translation>|<translation[^>]*/>",
                          lambda _: f"<translation>{body}</translation>", message.group(0),
                          flags=re.S)

        return re.sub(r"<message>.*?</message>", fill, match.group(0), flags=re.S)

    text = re.sub(r"<context>.*?</context>", fill_context, text, flags=re.S)
    open(path, "w", encoding="utf-8").write(text)
    for context, source in missing:
        print(f"no English for {context}: {source!r}")
    return 1 if missing else 0


if __name__ == "__main__":
    raise SystemExit(main())
