<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>MainWidget</name>
    <message>
        <source>Orvica Studio Feedback</source>
        <translation>Orvica Studio Feedback</translation>
    </message>
    <message>
        <source>Orvica Studio has encountered a problem during use</source>
        <translation>Orvica Studio has encountered a problem during use</translation>
    </message>
    <message>
        <source>You can send us a crash report in order to help us diagnose and fix the problem.</source>
        <translation>You can send us a crash report in order to help us diagnose and fix the problem.</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>Email</translation>
    </message>
    <message>
        <source>Enter here your email (optional)</source>
        <translation>Enter here your email (optional)</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Details</translation>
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
        <translation>Please describe what you did before it crashed</translation>
    </message>
    <message>
        <source>Send Error Report</source>
        <translation>Send Error Report</translation>
    </message>
    <message>
        <source>The report could not be sent. Check the network connection, then confirm again or close this window.</source>
        <translation>The report could not be sent. Check the network connection, then confirm again or close this window.</translation>
    </message>
    <message>
        <source>The log file could not be read, so no report was sent. Close this window, or clear &quot;Send Error Report&quot; and confirm.</source>
        <translation>The log file could not be read, so no report was sent. Close this window, or clear &quot;Send Error Report&quot; and confirm.</translation>
    </message>
    <message>
        <source>The log file is empty, so no report was sent. Close this window, or clear &quot;Send Error Report&quot; and confirm.</source>
        <translation>The log file is empty, so no report was sent. Close this window, or clear &quot;Send Error Report&quot; and confirm.</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>We specifically send the following information:

</source>
        <translation>We specifically send the following information:

</translation>
    </message>
    <message>
        <source>Email: %1
</source>
        <translation>Email: %1
</translation>
    </message>
    <message>
        <source>Comments: %1
</source>
        <translation>Comments: %1
</translation>
    </message>
    <message>
        <source>In addition, we send a Microsoft Minidump file, which contains information about this computer, such as the operating system and CPU, and most importantly, it contains the stacktrace, which is an internal structure that shows where the program crashed. This information will help us to identify the cause of the crash and to fix it.
</source>
        <translation>In addition, we send a Microsoft Minidump file, which contains information about this computer, such as the operating system and CPU, and most importantly, it contains the stacktrace, which is an internal structure that shows where the program crashed. This information will help us to identify the cause of the crash and to fix it.
</translation>
    </message>
</context>
</TS>
