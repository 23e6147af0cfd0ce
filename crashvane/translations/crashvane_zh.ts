<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>MainWidget</name>
    <message>
        <source>Orvica Studio Feedback</source>
        <translation>Orvica Studio 问题反馈</translation>
    </message>
    <message>
        <source>Orvica Studio has encountered a problem during use</source>
        <translation>Orvica Studio 在使用过程中遇到了问题</translation>
    </message>
    <message>
        <source>You can send us a crash report in order to help us diagnose and fix the problem.</source>
        <translation>您可以向我们发送错误报告，帮助我们诊断并修复这个问题。</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>邮箱</translation>
    </message>
    <message>
        <source>Enter here your email (optional)</source>
        <translation>请在此输入您的邮箱（选填）</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>详细信息</translation>
    </message>
    <message>
        <source>&lt;!DOCTYPE HTML PUBLIC &quot;-//W3C//DTD HTML 4.0//EN&quot; &quot;http://www.w3.org/TR/REC-html40/strict.dtd&quot;&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name=&quot;qrichtext&quot; content=&quot;1&quot; /&gt;&lt;style type=&quot;text/css&quot;&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=&quot; font-family:&apos;SimSun&apos;; font-size:12px; font-weight:400; font-style:normal;&quot;&gt;
&lt;p style=&quot;-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-size:9pt;&quot;&gt;&lt;br /&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;!DOCTYPE HTML PUBLIC &quot;-//W3C//DTD HTML 4.0//EN&quot; &quot;http://www.w3.org/TR/REC-html40/strict.dtd&quot;&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name=&quot;qrichtext&quot; content=&quot;1&quot; /&gt;&lt;style type=&quot;text/css&quot;&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=&quot; font-family:&apos;SimSun&apos;; font-size:12px; font-weight:400; font-style:normal;&quot;&gt;
&lt;p style=&quot;-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-size:9pt;&quot;&gt;&lt;br /&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Please describe what you did before it crashed</source>
        <translation>请描述出现问题之前您进行了哪些操作</translation>
    </message>
    <message>
        <source>Send Error Report</source>
        <translation>发送错误报告</translation>
    </message>
    <message>
        <source>The report could not be sent. Check the network connection, then confirm again or close this window.</source>
        <translation>报告未能发送。请检查网络连接，然后再次确认或关闭此窗口。</translation>
    </message>
    <message>
        <source>The log file could not be read, so no report was sent. Close this window, or clear &quot;Send Error Report&quot; and confirm.</source>
        <translation>无法读取日志文件，因此未发送报告。请关闭此窗口，或取消勾选“发送错误报告”后确认。</translation>
    </message>
    <message>
        <source>The log file is empty, so no report was sent. Close this window, or clear &quot;Send Error Report&quot; and confirm.</source>
        <translation>日志文件是空的，因此未发送报告。请关闭此窗口，或取消勾选“发送错误报告”后确认。</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>重新启动</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>We specifically send the following information:

</source>
        <translation>我们会发送以下信息：

</translation>
    </message>
    <message>
        <source>Email: %1
</source>
        <translation>邮箱：%1
</translation>
    </message>
    <message>
        <source>Comments: %1
</source>
        <translation>描述：%1
</translation>
    </message>
    <message>
        <source>In addition, we send a Microsoft Minidump file, which contains information about this computer, such as the operating system and CPU, and most importantly, it contains the stacktrace, which is an internal structure that shows where the program crashed. This information will help us to identify the cause of the crash and to fix it.
</source>
        <translation>此外，我们还会发送一个 Microsoft Minidump 文件，其中包含这台计算机的信息（例如操作系统和 CPU），最重要的是包含堆栈跟踪，这是一种内部结构，显示程序在何处崩溃。这些信息将帮助我们找出崩溃的原因并加以修复。
</translation>
    </message>
</context>
</TS>
