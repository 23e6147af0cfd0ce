<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>About</name>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Orvica Studio</source>
        <translation>Orvica Studio</translation>
    </message>
    <message>
        <source>www.tarsin.invalid</source>
        <translation>www.tarsin.invalid</translation>
    </message>
    <message>
        <source>塔辛科技有限公司 版权所有</source>
        <translation>塔辛科技有限公司 版权所有</translation>
    </message>
    <message>
        <source>Copyright © Tarsin Technology. All Rights Reserved.</source>
        <translation>Copyright © Tarsin Technology. All Rights Reserved.</translation>
    </message>
</context>
<context>
    <name>BatchImportPrompt</name>
    <message>
        <source>BatchImportPrompt</source>
        <translation>BatchImportPrompt</translation>
    </message>
    <message>
        <source>Import Single</source>
        <translation>Import Single</translation>
    </message>
    <message>
        <source>Current Filename</source>
        <translation>Current Filename</translation>
    </message>
    <message>
        <source>Import Batch</source>
        <translation>Import Batch</translation>
    </message>
    <message>
        <source>Apply All</source>
        <translation>Apply All</translation>
    </message>
</context>
<context>
    <name>Dialog</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>Estimated time left:</source>
        <translation>Estimated time left:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>FileIcon</name>
    <message>
        <source>FileIcon</source>
        <translation>FileIcon</translation>
    </message>
    <message>
        <source>00:00:00</source>
        <translation>00:00:00</translation>
    </message>
    <message>
        <source>name</source>
        <translation>name</translation>
    </message>
</context>
<context>
    <name>InfoWindow</name>
    <message>
        <source>Are you sure to delete the file?</source>
        <translation>Are you sure to delete the file?</translation>
    </message>
    <message>
        <source>Are you sure to delete the task?</source>
        <translation>Are you sure to delete the task?</translation>
    </message>
    <message>
        <source>InfoWindow</source>
        <translation>InfoWindow</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>MyTableView</name>
    <message>
        <source>Copy Settings...</source>
        <translation>Copy Settings...</translation>
    </message>
    <message>
        <source>Paste Settings...</source>
        <translation>Paste Settings...</translation>
    </message>
</context>
<context>
    <name>ProgressDialog</name>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>Canceling</source>
        <translation>Canceling</translation>
    </message>
</context>
<context>
    <name>ProgressDialogBatchRender</name>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>Canceling</source>
        <translation>Canceling</translation>
    </message>
    <message>
        <source>ProgressDialogBatchRender</source>
        <translation>ProgressDialogBatchRender</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Estimated time left:</source>
        <translation>Estimated time left:</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>0/0</source>
        <translation>0/0</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Progress</translation>
    </message>
</context>
<context>
    <name>PromptWindow</name>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>File name is already in use</source>
        <translation>File name is already in use</translation>
    </message>
    <message>
        <source>Your graphic card doesn&apos;t support OpenGL 3.3. Unable to use this feature.</source>
        <translation>Your graphic card doesn&apos;t support OpenGL 3.3. Unable to use this feature.</translation>
    </message>
    <message>
        <source>File exists: </source>
        <translation>File exists: </translation>
    </message>
    <message>
        <source>File is not produced by Orvica!</source>
        <translation>File is not produced by Orvica!</translation>
    </message>
    <message>
        <source>File is corrupted!</source>
        <translation>File is corrupted!</translation>
    </message>
    <message>
        <source>The file extension is not supported!</source>
        <translation>The file extension is not supported!</translation>
    </message>
    <message>
        <source>Please select a file!</source>
        <translation>Please select a file!</translation>
    </message>
    <message>
        <source>Encoder exception (error %1). Please restart Orvica Studio</source>
        <translation>Encoder exception (error %1). Please restart Orvica Studio</translation>
    </message>
    <message>
        <source>Orvica is disconnected!</source>
        <translation>Orvica is disconnected!</translation>
    </message>
    <message>
        <source>The Live stream was broken.(error %1)</source>
        <translation>The Live stream was broken.(error %1)</translation>
    </message>
    <message>
        <source>Please stop live streaming before back to home page!</source>
        <translation>Please stop live streaming before back to home page!</translation>
    </message>
    <message>
        <source>Fail to connect the streaming server!</source>
        <translation>Fail to connect the streaming server!</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Orvica Studio is up to date!</source>
        <translation>Orvica Studio is up to date!</translation>
    </message>
    <message>
        <source>NVIDIA graphic card is not detected,This feature is not able to use.</source>
        <translation>NVIDIA graphic card is not detected,This feature is not able to use.</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>PromptWindow</source>
        <translation>PromptWindow</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
</context>
<context>
    <name>QTextWindow</name>
    <message>
        <source>Calculating depth...</source>
        <translation>Calculating depth...</translation>
    </message>
    <message>
        <source>Add Successfully</source>
        <translation>Add Successfully</translation>
    </message>
    <message>
        <source>QTextWindow</source>
        <translation>QTextWindow</translation>
    </message>
    <message>
        <source>None</source>
        <translation>None</translation>
    </message>
</context>
<context>
    <name>UpdateNotifyWindow</name>
    <message>
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Find new version %1:</source>
        <translation>Find new version %1:</translation>
    </message>
    <message>
        <source>https://www.tarsin.invalid/download</source>
        <translation>https://www.tarsin.invalid/download</translation>
    </message>
    <message>
        <source>UpdateNotifyWindow</source>
        <translation>UpdateNotifyWindow</translation>
    </message>
    <message>
        <source>Ignore Update</source>
        <translation>Ignore Update</translation>
    </message>
    <message>
        <source>Update Later</source>
        <translation>Update Later</translation>
    </message>
    <message>
        <source>Update Now</source>
        <translation>Update Now</translation>
    </message>
</context>
</TS>
