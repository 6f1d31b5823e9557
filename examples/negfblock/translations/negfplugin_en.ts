<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>QObject</name>
    <message>
        <source>取反</source>
        <translation>Negate</translation>
    </message>
</context>
<context>
    <name>negfPlugin</name>
    <message>
        <source>增益</source>
        <translation>Gain</translation>
    </message>
    <message>
        <source>输入个数</source>
        <translation>Inputs</translation>
    </message>
    <message>
        <source>输入个数须在1到8之间且与现值不同</source>
        <translation>Inputs must be from 1 to 8 and differ from the current count</translation>
    </message>
    <message>
        <source>标签</source>
        <translation>Label</translation>
    </message>
    <message>
        <source>增益须在1到100之间</source>
        <translation>The gain must be from 1 to 100</translation>
    </message>
</context>
</TS>
