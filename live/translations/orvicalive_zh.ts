<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>OrvicaLiveClass</name>
    <message>
        <source>Orvica Live</source>
        <translation>Orvica 直播</translation>
    </message>
    <message>
        <source>Add File</source>
        <translation>添加文件</translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation>Ctrl+O</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>About Orvica</source>
        <translation>关于 Orvica</translation>
    </message>
    <message>
        <source>About Studio</source>
        <translation>关于 Studio</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>未连接</translation>
    </message>
    <message>
        <source>首页</source>
        <translation>首页</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>模式</translation>
    </message>
    <message>
        <source>360</source>
        <translation>360</translation>
    </message>
    <message>
        <source>180</source>
        <translation>180</translation>
    </message>
    <message>
        <source>Mono</source>
        <translation>单目</translation>
    </message>
    <message>
        <source>Stereo</source>
        <translation>立体</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>分辨率</translation>
    </message>
    <message>
        <source>Bitrate</source>
        <translation>码率</translation>
    </message>
    <message>
        <source>Audio Stream</source>
        <translation>音频流</translation>
    </message>
    <message>
        <source>Service URL</source>
        <translation>服务器地址</translation>
    </message>
    <message>
        <source>Stream Key</source>
        <translation>串流密钥</translation>
    </message>
    <message>
        <source>Stop...</source>
        <translation>停止中...</translation>
    </message>
    <message>
        <source>Stop Live</source>
        <translation>停止直播</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>直播</translation>
    </message>
    <message>
        <source>Live...</source>
        <translation>连接中...</translation>
    </message>
    <message>
        <source>·LIVE</source>
        <translation>·直播</translation>
    </message>
    <message>
        <source>Lost frames:</source>
        <translation>丢帧：</translation>
    </message>
    <message>
        <source>FrameRate:</source>
        <translation>帧率：</translation>
    </message>
    <message>
        <source>Bitrate: </source>
        <translation>码率：</translation>
    </message>
    <message>
        <source>Orvica Connect</source>
        <translation>连接 Orvica</translation>
    </message>
    <message>
        <source>The camera cannot be opened. Orvica Studio keeps trying; unplug it and plug it in again.</source>
        <translation>无法打开相机。Orvica Studio 会继续尝试；请拔下相机后重新插入。</translation>
    </message>
    <message>
        <source>A stream key cannot contain spaces. Copy the stream key again.</source>
        <translation>串流密钥不能含有空格。请重新复制串流密钥。</translation>
    </message>
    <message>
        <source>Enter an rtmp:// stream address, or the full path of a .mp4, .mov, .mkv, .flv or .ts file.</source>
        <translation>请输入 rtmp:// 推流地址，或 .mp4、.mov、.mkv、.flv、.ts 文件的完整路径。</translation>
    </message>
    <message>
        <source>The camera's calibration could not be read. The last calibration read is used.</source>
        <translation>无法读取相机的标定数据。将使用上次读取的标定数据。</translation>
    </message>
    <message>
        <source>The camera's calibration could not be read. Unplug the camera and plug it in again.</source>
        <translation>无法读取相机的标定数据。请拔下相机后重新插入。</translation>
    </message>
    <message>
        <source>The recording file cannot be written. Enter the full path of a file in a folder you can write to.</source>
        <translation>无法写入录制文件。请输入可写入的文件夹中文件的完整路径。</translation>
    </message>
</context>
</TS>
