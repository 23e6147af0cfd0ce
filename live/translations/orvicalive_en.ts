<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>OrvicaLiveClass</name>
    <message>
        <source>Orvica Live</source>
        <translation>Orvica Live</translation>
    </message>
    <message>
        <source>Add File</source>
        <translation>Add File</translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation>Ctrl+O</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>About Orvica</source>
        <translation>About Orvica</translation>
    </message>
    <message>
        <source>About Studio</source>
        <translation>About Studio</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>首页</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Mode</translation>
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
        <translation>Mono</translation>
    </message>
    <message>
        <source>Stereo</source>
        <translation>Stereo</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>Resolution</translation>
    </message>
    <message>
        <source>Bitrate</source>
        <translation>Bitrate</translation>
    </message>
    <message>
        <source>Audio Stream</source>
        <translation>Audio Stream</translation>
    </message>
    <message>
        <source>Service URL</source>
        <translation>Service URL</translation>
    </message>
    <message>
        <source>Stream Key</source>
        <translation>Stream Key</translation>
    </message>
    <message>
        <source>Stop...</source>
        <translation>Stop...</translation>
    </message>
    <message>
        <source>Stop Live</source>
        <translation>Stop Live</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>Live</translation>
    </message>
    <message>
        <source>Live...</source>
        <translation>Live...</translation>
    </message>
    <message>
        <source>·LIVE</source>
        <translation>·LIVE</translation>
    </message>
    <message>
        <source>Lost frames:</source>
        <translation>Lost frames:</translation>
    </message>
    <message>
        <source>FrameRate:</source>
        <translation>FrameRate:</translation>
    </message>
    <message>
        <source>Bitrate: </source>
        <translation>Bitrate: </translation>
    </message>
    <message>
        <source>Orvica Connect</source>
        <translation>Orvica Connect</translation>
    </message>
    <message>
        <source>The camera cannot be opened. Orvica Studio keeps trying; unplug it and plug it in again.</source>
        <translation>The camera cannot be opened. Orvica Studio keeps trying; unplug it and plug it in again.</translation>
    </message>
    <message>
        <source>A stream key cannot contain spaces. Copy the stream key again.</source>
        <translation>A stream key cannot contain spaces. Copy the stream key again.</translation>
    </message>
    <message>
        <source>Enter an rtmp:// stream address, or the full path of a .mp4, .mov, .mkv, .flv or .ts file.</source>
        <translation>Enter an rtmp:// stream address, or the full path of a .mp4, .mov, .mkv, .flv or .ts file.</translation>
    </message>
    <message>
        <source>The camera's calibration could not be read. The last calibration read is used.</source>
        <translation>The camera's calibration could not be read. The last calibration read is used.</translation>
    </message>
    <message>
        <source>The camera's calibration could not be read. Unplug the camera and plug it in again.</source>
        <translation>The camera's calibration could not be read. Unplug the camera and plug it in again.</translation>
    </message>
    <message>
        <source>The recording file cannot be written. Enter the full path of a file in a folder you can write to.</source>
        <translation>The recording file cannot be written. Enter the full path of a file in a folder you can write to.</translation>
    </message>
</context>
</TS>
