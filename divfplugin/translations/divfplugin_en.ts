<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>QObject</name>
    <message>
        <source>除(A)</source>
        <translation>Divide (A)</translation>
    </message>
</context>
<context>
    <name>divfPlugin</name>
    <message>
        <source>转换个数</source>
        <translation>Conversion count</translation>
    </message>
    <message>
        <source>输入个数不能超过32个！！！</source>
        <translation>The number of inputs cannot exceed 32!!!</translation>
    </message>
    <message>
        <source>输入值不能小于2</source>
        <translation>The input value cannot be less than 2</translation>
    </message>
    <message>
        <source>输入值与现值相同</source>
        <translation>The input value is the same as the current value</translation>
    </message>
</context>
</TS>
