<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>MAC_APPLICATION_MENU</name>
    <message>
        <source>About %1</source>
        <translation>关于 %1</translation>
    </message>
    <message>
        <source>Hide %1</source>
        <translation>隐藏 %1</translation>
    </message>
    <message>
        <source>Hide Others</source>
        <translation>隐藏其他</translation>
    </message>
    <message>
        <source>Preferences...</source>
        <translation>偏好设置…</translation>
    </message>
    <message>
        <source>Quit %1</source>
        <translation>退出 %1</translation>
    </message>
</context>
<context>
    <name>DialogEnsureClearCache</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>Notice</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>清除缓存后，需要重新启动客户端，是否继续？</source>
        <translation>清除缓存后，需要重新启动客户端，是否继续？</translation>
    </message>
    <message>
        <source>Tips：账号、密码也会清除喔~</source>
        <translation>Tips：账号、密码也会清除喔~</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>继续</translation>
    </message>
</context>
<context>
    <name>DialogEnsureExist</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>确定要退出应用？</source>
        <translation>确定要退出应用？</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>DialogMessageBox</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>求助</source>
        <translation>求助</translation>
    </message>
    <message>
        <source>第一行</source>
        <translation>第一行</translation>
    </message>
    <message>
        <source>第二行</source>
        <translation>第二行</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>确认</translation>
    </message>
</context>
<context>
    <name>DialogThemeMessageBox</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>Notice</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>文字</source>
        <translation>文字</translation>
    </message>
    <message>
        <source>好的</source>
        <translation>好的</translation>
    </message>
    <message>
        <source>(</source>
        <translation>(</translation>
    </message>
    <message>
        <source>5</source>
        <translation>5</translation>
    </message>
    <message>
        <source>s)</source>
        <translation>s)</translation>
    </message>
</context>
<context>
    <name>DialogUpdate</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>A new version is available!</source>
        <translation>A new version is available!</translation>
    </message>
    <message>
        <source>Tutorly V 1.1.1 is ready to be downloaded. Update now?</source>
        <translation>Tutorly V 1.1.1 is ready to be downloaded. Update now?</translation>
    </message>
    <message>
        <source>Update Details</source>
        <translation>Update Details</translation>
    </message>
    <message>
        <source>Update Later</source>
        <translation>Update Later</translation>
    </message>
    <message>
        <source>Update Now</source>
        <translation>Update Now</translation>
    </message>
    <message>
        <source>Tutorly V %1 is ready to be downloaded. Update now?</source>
        <translation>Tutorly V %1 is ready to be downloaded. Update now?</translation>
    </message>
</context>
<context>
    <name>DialogUpdateCanceled</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>已取消更新，下次打开会再次提醒您哦~</source>
        <translation>已取消更新，下次打开会再次提醒您哦~</translation>
    </message>
</context>
<context>
    <name>DialogUpdated</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>更新检测：已更新到最新版本</source>
        <translation>更新检测：已更新到最新版本</translation>
    </message>
</context>
<context>
    <name>DialogUpdating</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Try Again</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Downloading %1%</source>
        <translation>Downloading %1%</translation>
    </message>
    <message>
        <source>Oops,something went wrong.Please try again later</source>
        <translation>Oops,something went wrong.Please try again later</translation>
    </message>
</context>
</TS>
