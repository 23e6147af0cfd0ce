<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>About</name>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>关于</translation>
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
        <translation>导入提示</translation>
    </message>
    <message>
        <source>Import Single</source>
        <translation>仅导入此文件</translation>
    </message>
    <message>
        <source>Current Filename</source>
        <translation>当前文件名</translation>
    </message>
    <message>
        <source>Import Batch</source>
        <translation>导入整组文件</translation>
    </message>
    <message>
        <source>Apply All</source>
        <translation>全部应用</translation>
    </message>
</context>
<context>
    <name>Dialog</name>
    <message>
        <source>Dialog</source>
        <translation>进度</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>进度</translation>
    </message>
    <message>
        <source>Estimated time left:</source>
        <translation>预计剩余时间：</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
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
        <translation>名称</translation>
    </message>
</context>
<context>
    <name>InfoWindow</name>
    <message>
        <source>Are you sure to delete the file?</source>
        <translation>确定要删除该文件吗？</translation>
    </message>
    <message>
        <source>Are you sure to delete the task?</source>
        <translation>确定要删除该任务吗？</translation>
    </message>
    <message>
        <source>InfoWindow</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
</context>
<context>
    <name>MyTableView</name>
    <message>
        <source>Copy Settings...</source>
        <translation>复制设置...</translation>
    </message>
    <message>
        <source>Paste Settings...</source>
        <translation>粘贴设置...</translation>
    </message>
</context>
<context>
    <name>ProgressDialog</name>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Canceling</source>
        <translation>正在取消</translation>
    </message>
</context>
<context>
    <name>ProgressDialogBatchRender</name>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Canceling</source>
        <translation>正在取消</translation>
    </message>
    <message>
        <source>ProgressDialogBatchRender</source>
        <translation>批量渲染进度</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Estimated time left:</source>
        <translation>预计剩余时间：</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>总进度</translation>
    </message>
    <message>
        <source>0/0</source>
        <translation>0/0</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>进度</translation>
    </message>
</context>
<context>
    <name>PromptWindow</name>
    <message>
        <source>Info</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>File name is already in use</source>
        <translation>文件名已被使用</translation>
    </message>
    <message>
        <source>Your graphic card doesn&apos;t support OpenGL 3.3. Unable to use this feature.</source>
        <translation>您的显卡不支持 OpenGL 3.3，无法使用此功能。</translation>
    </message>
    <message>
        <source>File exists: </source>
        <translation>文件已存在：</translation>
    </message>
    <message>
        <source>File is not produced by Orvica!</source>
        <translation>该文件不是由 Orvica 拍摄的！</translation>
    </message>
    <message>
        <source>File is corrupted!</source>
        <translation>文件已损坏！</translation>
    </message>
    <message>
        <source>The file extension is not supported!</source>
        <translation>不支持该文件扩展名！</translation>
    </message>
    <message>
        <source>Please select a file!</source>
        <translation>请选择一个文件！</translation>
    </message>
    <message>
        <source>Encoder exception (error %1). Please restart Orvica Studio</source>
        <translation>编码器异常（错误 %1），请重新启动 Orvica Studio</translation>
    </message>
    <message>
        <source>Orvica is disconnected!</source>
        <translation>Orvica 已断开连接！</translation>
    </message>
    <message>
        <source>The Live stream was broken.(error %1)</source>
        <translation>直播推流已中断。（错误 %1）</translation>
    </message>
    <message>
        <source>Please stop live streaming before back to home page!</source>
        <translation>返回主页前请先停止直播！</translation>
    </message>
    <message>
        <source>Fail to connect the streaming server!</source>
        <translation>无法连接推流服务器！</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Orvica Studio is up to date!</source>
        <translation>Orvica Studio 已是最新版本！</translation>
    </message>
    <message>
        <source>NVIDIA graphic card is not detected,This feature is not able to use.</source>
        <translation>未检测到 NVIDIA 显卡，无法使用此功能。</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>PromptWindow</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
</context>
<context>
    <name>QTextWindow</name>
    <message>
        <source>Calculating depth...</source>
        <translation>正在计算深度…</translation>
    </message>
    <message>
        <source>Add Successfully</source>
        <translation>添加成功</translation>
    </message>
    <message>
        <source>QTextWindow</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>None</source>
        <translation>无</translation>
    </message>
</context>
<context>
    <name>UpdateNotifyWindow</name>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Find new version %1:</source>
        <translation>发现新版本 %1：</translation>
    </message>
    <message>
        <source>https://www.tarsin.invalid/download</source>
        <translation>https://www.tarsin.invalid/zh/download</translation>
    </message>
    <message>
        <source>UpdateNotifyWindow</source>
        <translation>软件更新</translation>
    </message>
    <message>
        <source>Ignore Update</source>
        <translation>忽略此版本</translation>
    </message>
    <message>
        <source>Update Later</source>
        <translation>稍后提醒</translation>
    </message>
    <message>
        <source>Update Now</source>
        <translation>立即更新</translation>
    </message>
</context>
</TS>
