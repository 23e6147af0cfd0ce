<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>OrvicaStudioClass</name>
    <message>
        <source>Orvica Studio</source>
        <translation>Orvica Studio</translation>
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
        <source>中文</source>
        <translation>中文</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>升级</source>
        <translation>Upgrade</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>反馈</source>
        <translation>Feedback</translation>
    </message>
    <message>
        <source>EDIT</source>
        <translation>EDIT</translation>
    </message>
    <message>
        <source>LIVE</source>
        <translation>LIVE</translation>
    </message>
    <message>
        <source>EDITOR</source>
        <translation>EDITOR</translation>
    </message>
    <message>
        <source>RENDER</source>
        <translation>RENDER</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Import Media</source>
        <translation>Import Media</translation>
    </message>
    <message>
        <source>RGB</source>
        <translation>RGB</translation>
    </message>
    <message>
        <source>DEPTH</source>
        <translation>DEPTH</translation>
    </message>
    <message>
        <source>LEFT</source>
        <translation>LEFT</translation>
    </message>
    <message>
        <source>RIGHT</source>
        <translation>RIGHT</translation>
    </message>
    <message>
        <source>BOTH</source>
        <translation>BOTH</translation>
    </message>
    <message>
        <source>00:00.00</source>
        <translation>00:00.00</translation>
    </message>
    <message>
        <source>00:00</source>
        <translation>00:00</translation>
    </message>
    <message>
        <source>Select a media item to edit</source>
        <translation>Select a media item to edit</translation>
    </message>
    <message>
        <source>Adjustment</source>
        <translation>Adjustment</translation>
    </message>
    <message>
        <source>Yaw</source>
        <translation>Yaw</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>Pitch</source>
        <translation>Pitch</translation>
    </message>
    <message>
        <source>Roll</source>
        <translation>Roll</translation>
    </message>
    <message>
        <source>Stabilization</source>
        <translation>Stabilization</translation>
    </message>
    <message>
        <source>None</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Anti-Shake</source>
        <translation>Anti-Shake</translation>
    </message>
    <message>
        <source>Full Stabilization</source>
        <translation>Full Stabilization</translation>
    </message>
    <message>
        <source>Color Correction</source>
        <translation>Color Correction</translation>
    </message>
    <message>
        <source>OFF</source>
        <translation>OFF</translation>
    </message>
    <message>
        <source>ON</source>
        <translation>ON</translation>
    </message>
    <message>
        <source>PushButton</source>
        <translation>PushButton</translation>
    </message>
    <message>
        <source>Refocus</source>
        <translation>Refocus</translation>
    </message>
    <message>
        <source>50</source>
        <translation>50</translation>
    </message>
    <message>
        <source>Projection</source>
        <translation>Projection</translation>
    </message>
    <message>
        <source>Equirectangular</source>
        <translation>Equirectangular</translation>
    </message>
    <message>
        <source>Cylindrical</source>
        <translation>Cylindrical</translation>
    </message>
    <message>
        <source>Perspective</source>
        <translation>Perspective</translation>
    </message>
    <message>
        <source>Fisheye</source>
        <translation>Fisheye</translation>
    </message>
    <message>
        <source>Scale</source>
        <translation>Scale</translation>
    </message>
    <message>
        <source>1:1</source>
        <translation>1:1</translation>
    </message>
    <message>
        <source>4:3</source>
        <translation>4:3</translation>
    </message>
    <message>
        <source>3:2</source>
        <translation>3:2</translation>
    </message>
    <message>
        <source>16:9</source>
        <translation>16:9</translation>
    </message>
    <message>
        <source>21:9</source>
        <translation>21:9</translation>
    </message>
    <message>
        <source>ADD TO QUEUE</source>
        <translation>ADD TO QUEUE</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>Resolution</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>Quality(Mbps)</source>
        <translation>Quality(Mbps)</translation>
    </message>
    <message>
        <source>3840x1920</source>
        <translation>3840x1920</translation>
    </message>
    <message>
        <source>2880x1440</source>
        <translation>2880x1440</translation>
    </message>
    <message>
        <source>CheckBox</source>
        <translation>CheckBox</translation>
    </message>
    <message>
        <source>.mp4(h264)</source>
        <translation>.mp4(h264)</translation>
    </message>
    <message>
        <source>.mp4(h265)</source>
        <translation>.mp4(h265)</translation>
    </message>
    <message>
        <source>.mov(ProRes)</source>
        <translation>.mov(ProRes)</translation>
    </message>
    <message>
        <source>高</source>
        <translation>High</translation>
    </message>
    <message>
        <source>中</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>低</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>custom</source>
        <translation>custom</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Bitrate(Mbps)</source>
        <translation>Bitrate(Mbps)</translation>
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
        <source>3dh</source>
        <translation>3dh</translation>
    </message>
    <message>
        <source>3dv</source>
        <translation>3dv</translation>
    </message>
    <message>
        <source>3dtv</source>
        <translation>3dtv</translation>
    </message>
    <message>
        <source>.jpg</source>
        <translation>.jpg</translation>
    </message>
    <message>
        <source>.png</source>
        <translation>.png</translation>
    </message>
    <message>
        <source>.exr</source>
        <translation>.exr</translation>
    </message>
    <message>
        <source>Output With Depth</source>
        <translation>Output With Depth</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Output:</source>
        <translation>Output:</translation>
    </message>
    <message>
        <source>RENDER SELECTED</source>
        <translation>RENDER SELECTED</translation>
    </message>
    <message>
        <source>RENDER ALL</source>
        <translation>RENDER ALL</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>Live</translation>
    </message>
    <message>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
</context>
<context>
    <name>OrvicaStudio</name>
    <message>
        <source>Select a file</source>
        <translation>Select a file</translation>
    </message>
    <message>
        <source> All files (*.*);; Images (*.png *.jpg *.bmp *.tiff);; Videos (*.mp4 *.mov);;</source>
        <translation> All files (*.*);; Images (*.png *.jpg *.bmp *.tiff);; Videos (*.mp4 *.mov);;</translation>
    </message>
    <message>
        <source>File does not exist: %1</source>
        <translation>File does not exist: %1</translation>
    </message>
    <message>
        <source>%1 is a folder, not a file that can be opened.</source>
        <translation>%1 is a folder, not a file that can be opened.</translation>
    </message>
    <message>
        <source>Loading</source>
        <translation>Loading</translation>
    </message>
    <message>
        <source>Previewing</source>
        <translation>Previewing</translation>
    </message>
    <message>
        <source>Prepare to Stitching</source>
        <translation>Prepare to Stitching</translation>
    </message>
    <message>
        <source>Stitching canceling...</source>
        <translation>Stitching canceling...</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Completed</translation>
    </message>
    <message>
        <source>Canceled</source>
        <translation>Canceled</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source>The log file could not be read, so no report can be sent.</source>
        <translation>The log file could not be read, so no report can be sent.</translation>
    </message>
</context>
</TS>
