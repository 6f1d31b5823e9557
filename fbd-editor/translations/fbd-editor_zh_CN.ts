<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BlockLibraries</name>
    <message>
        <source>block type &quot;%1&quot; is also provided by %2; neither is loaded</source>
        <translation>块类型“%1”也由 %2 提供；两者均未加载</translation>
    </message>
    <message>
        <source>left out on request</source>
        <translation>按要求未加载</translation>
    </message>
    <message>
        <source>%1: the icon of &quot;%2&quot; shows another picture beside the other libraries than on its own%3; its resource path is registered twice</source>
        <translation>%1：“%2”的图标与其他库一起加载时显示的图片与单独加载时不同%3；其资源路径被注册了两次</translation>
    </message>
    <message>
        <source> (that of %1)</source>
        <translation>（%1 的图片）</translation>
    </message>
    <message>
        <source>block type &quot;%1&quot; is already provided by %2</source>
        <translation>块类型“%1”已由 %2 提供</translation>
    </message>
</context>
<context>
    <name>BusyNotice</name>
    <message>
        <source>%1… %2 s</source>
        <translation>%1… %2 秒</translation>
    </message>
</context>
<context>
    <name>CanvasAccessible</name>
    <message>
        <source>%1, block %2, 1 input</source>
        <translation>%1，块 %2，1 个输入</translation>
    </message>
    <message>
        <source>%1, block %2, %3 inputs</source>
        <translation>%1，块 %2，%3 个输入</translation>
    </message>
    <message>
        <source>%1, input of block %2</source>
        <translation>%1，块 %2 的输入</translation>
    </message>
    <message>
        <source>%1, wired to %2</source>
        <translation>%1，连接到 %2</translation>
    </message>
    <message>
        <source>%1, not wired</source>
        <translation>%1，未连接</translation>
    </message>
    <message>
        <source>%1, output of block %2</source>
        <translation>%1，块 %2 的输出</translation>
    </message>
    <message>
        <source>Diagram</source>
        <translation>图</translation>
    </message>
    <message>
        <source>input of %1</source>
        <translation>%1 的输入</translation>
    </message>
    <message>
        <source>output of %1</source>
        <translation>%1 的输出</translation>
    </message>
    <message>
        <source>a wire starts here; press Enter on another pin to finish it, Escape to give it up</source>
        <translation>连线从这里开始；在另一个引脚上按 Enter 完成，按 Escape 放弃</translation>
    </message>
    <message>
        <source>connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>start a wire at this pin, or finish the one started</source>
        <translation>从此引脚开始连线，或完成已开始的连线</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <translation>%1，%2</translation>
    </message>
</context>
<context>
    <name>Declaration</name>
    <message>
        <source>input</source>
        <translation>输入</translation>
    </message>
    <message>
        <source>output</source>
        <translation>输出</translation>
    </message>
    <message>
        <source>in/out</source>
        <translation>输入输出</translation>
    </message>
    <message>
        <source>local</source>
        <translation>局部</translation>
    </message>
    <message>
        <source>temp</source>
        <translation>临时</translation>
    </message>
    <message>
        <source>external</source>
        <translation>外部</translation>
    </message>
    <message>
        <source>global</source>
        <translation>全局</translation>
    </message>
    <message>
        <source>access</source>
        <translation>访问</translation>
    </message>
</context>
<context>
    <name>Diagram</name>
    <message>
        <source>element %1</source>
        <translation>元素 %1</translation>
    </message>
    <message>
        <source>input variable %1 (%2)</source>
        <translation>输入变量 %1（%2）</translation>
    </message>
    <message>
        <source>output variable %1 (%2)</source>
        <translation>输出变量 %1（%2）</translation>
    </message>
    <message>
        <source>%1 (block %2)</source>
        <translation>%1（块 %2）</translation>
    </message>
    <message>
        <source>%1 of block %2</source>
        <translation>块 %2 的 %1</translation>
    </message>
    <message>
        <source>%1 dropped: %2 is gone</source>
        <translation>%1已删除：%2 已不存在</translation>
    </message>
    <message>
        <source>wire from %1 to %2</source>
        <translation>从 %1 到 %2 的连线</translation>
    </message>
    <message>
        <source>in/out variable %1 (%2)</source>
        <translation>输入输出变量 %1（%2）</translation>
    </message>
    <message>
        <source>comment %1</source>
        <translation>注释 %1</translation>
    </message>
    <message>
        <source>connector %1 (%2)</source>
        <translation>连接器 %1（%2）</translation>
    </message>
    <message>
        <source>continuation %1 (%2)</source>
        <translation>延续 %1（%2）</translation>
    </message>
    <message>
        <source>label %1 (%2)</source>
        <translation>标签 %1（%2）</translation>
    </message>
    <message>
        <source>jump %1 (to %2)</source>
        <translation>跳转 %1（到 %2）</translation>
    </message>
    <message>
        <source>return %1</source>
        <translation>返回 %1</translation>
    </message>
    <message>
        <source>another tool&apos;s element %1 (%2)</source>
        <translation>其他工具的元素 %1（%2）</translation>
    </message>
</context>
<context>
    <name>DiagramCommand</name>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>移动</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>断开</translation>
    </message>
    <message>
        <source>Change %1</source>
        <translation>更改 %1</translation>
    </message>
    <message>
        <source>Resize %1</source>
        <translation>调整%1的大小</translation>
    </message>
</context>
<context>
    <name>DiagramDocument</name>
    <message>
        <source>new diagram</source>
        <translation>新图</translation>
    </message>
    <message>
        <source>%1: it is a folder, not a diagram file</source>
        <translation>%1：这是文件夹，不是图文件</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>%1: larger than 1 GiB, not a diagram file</source>
        <translation>%1：大于 1 GiB，不是图文件</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <translation>%1，%2</translation>
    </message>
    <message>
        <source>%1: no XML element in the file</source>
        <translation>%1：文件中没有 XML 元素</translation>
    </message>
    <message>
        <source>a PLCopen project of another version (namespace &quot;%1&quot;), not TC6 XML 2.01</source>
        <translation>其他版本的 PLCopen 项目（命名空间“%1”），不是 TC6 XML 2.01</translation>
    </message>
    <message>
        <source>not a PLCopen TC6 XML project (root element &quot;%1&quot;)</source>
        <translation>不是 PLCopen TC6 XML 项目（根元素“%1”）</translation>
    </message>
    <message>
        <source>%1: no POU &quot;%2&quot; with an FBD body</source>
        <translation>%1：没有带 FBD 体的 POU“%2”</translation>
    </message>
    <message>
        <source>no POU of this project has an FBD body; the others are kept as they are</source>
        <translation>此项目没有带 FBD 体的 POU；其余内容保持原样</translation>
    </message>
    <message>
        <source>the element has no position</source>
        <translation>元素没有位置</translation>
    </message>
    <message>
        <source>the position is not a pair of numbers within ±1e9</source>
        <translation>位置不是 ±1e9 以内的两个数</translation>
    </message>
    <message>
        <source>localId %1 is used twice</source>
        <translation>localId %1 被使用了两次</translation>
    </message>
    <message>
        <source>refLocalId %1 names no element of this diagram</source>
        <translation>refLocalId %1 不指向此图中的任何元素</translation>
    </message>
    <message>
        <source>the element has no localId</source>
        <translation>元素没有 localId</translation>
    </message>
    <message>
        <source>block %1: no loaded library provides the type &quot;%2&quot;; it is kept as it is</source>
        <translation>块 %1：没有已加载的库提供类型“%2”；保持原样</translation>
    </message>
    <message>
        <source>the wire from %1.%2 to %3.%4 has no port at one end; it is kept and drawn marked</source>
        <translation>从 %1.%2 到 %3.%4 的连线一端没有端口；已保留并加标记显示</translation>
    </message>
    <message>
        <source>block %1: the type &quot;%2&quot; has no property &quot;%3&quot;; it is kept in the file</source>
        <translation>块 %1：类型“%2”没有属性“%3”；在文件中保留</translation>
    </message>
    <message>
        <source>the value &quot;%1&quot; of %2 is beyond the range of int</source>
        <translation>%2 的值“%1”超出 int 范围</translation>
    </message>
    <message>
        <source>the value &quot;%1&quot; of %2 is not a whole number</source>
        <translation>%2 的值“%1”不是整数</translation>
    </message>
    <message>
        <source>%1 (block %2): %3</source>
        <translation>%1（块 %2）：%3</translation>
    </message>
    <message>
        <source>cannot save &quot;%1&quot;: it is a folder</source>
        <translation>无法保存“%1”：这是文件夹</translation>
    </message>
    <message>
        <source>cannot save &quot;%1&quot;: not a regular file</source>
        <translation>无法保存“%1”：不是普通文件</translation>
    </message>
    <message>
        <source>cannot save &quot;%1&quot;: %2</source>
        <translation>无法保存“%1”：%2</translation>
    </message>
    <message>
        <source>the clipboard</source>
        <translation>剪贴板</translation>
    </message>
    <message>
        <source>%1: not a regular file, not a diagram file</source>
        <translation>%1：不是普通文件，不是图文件</translation>
    </message>
    <message>
        <source>cannot save &quot;%1&quot;: the file is read-only</source>
        <translation>无法保存“%1”：文件是只读的</translation>
    </message>
    <message>
        <source>cannot save &quot;%1&quot;: the folder &quot;%2&quot; does not exist</source>
        <translation>无法保存“%1”：文件夹“%2”不存在</translation>
    </message>
    <message>
        <source>cannot save &quot;%1&quot;: the folder &quot;%2&quot; is not writable</source>
        <translation>无法保存“%1”：文件夹“%2”不可写</translation>
    </message>
    <message>
        <source>cannot save &quot;%1&quot; in place (it has other names): %2; the saved diagram is in &quot;%3&quot;</source>
        <translation>无法就地保存“%1”（它还有其他名称）：%2；保存的图在“%3”中</translation>
    </message>
    <message>
        <source>%1 &quot;%2&quot; is not a number from 0 to %3</source>
        <translation>%1“%2”不是 0 到 %3 之间的数</translation>
    </message>
    <message>
        <source>%1: &quot;%2&quot; is not declared in the POU and is no literal</source>
        <translation>%1：“%2”未在 POU 中声明，也不是字面量</translation>
    </message>
</context>
<context>
    <name>DiagramScene</name>
    <message>
        <source>Move Bend Point</source>
        <translation>移动折点</translation>
    </message>
    <message>
        <source>Add Bend Point</source>
        <translation>添加折点</translation>
    </message>
    <message>
        <source>Remove Bend Point</source>
        <translation>删除折点</translation>
    </message>
</context>
<context>
    <name>DiagramView</name>
    <message>
        <source>%1 (%2)</source>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>input of %1</source>
        <translation>%1 的输入</translation>
    </message>
    <message>
        <source>output of %1</source>
        <translation>%1 的输出</translation>
    </message>
    <message>
        <source>%1, %2; not wired</source>
        <translation>%1，%2；未连接</translation>
    </message>
    <message>
        <source>%1, %2; wired to %3</source>
        <translation>%1，%2；连接到 %3</translation>
    </message>
    <message>
        <source>a wire goes from an output to an input: both pins are inputs</source>
        <translation>连线从输出连到输入：两个引脚都是输入</translation>
    </message>
    <message>
        <source>a wire goes from an output to an input: both pins are outputs</source>
        <translation>连线从输出连到输入：两个引脚都是输出</translation>
    </message>
    <message>
        <source>%1 is not wired</source>
        <translation>%1 未连线</translation>
    </message>
</context>
<context>
    <name>DocumentSession</name>
    <message>
        <source>recovery</source>
        <translation>恢复</translation>
    </message>
</context>
<context>
    <name>EditingController</name>
    <message>
        <source>block type &quot;%1&quot; cannot be placed: its library offers no block</source>
        <translation>无法放置块类型“%1”：其库不提供块</translation>
    </message>
    <message>
        <source>Place %1</source>
        <translation>放置 %1</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>粘贴</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>复制副本</translation>
    </message>
    <message>
        <source>clipboard</source>
        <translation>剪贴板</translation>
    </message>
    <message>
        <source>Place an input variable</source>
        <translation>放置输入变量</translation>
    </message>
    <message>
        <source>Place an output variable</source>
        <translation>放置输出变量</translation>
    </message>
    <message>
        <source>Place an in/out variable</source>
        <translation>放置输入输出变量</translation>
    </message>
    <message>
        <source>Place a constant</source>
        <translation>放置常量</translation>
    </message>
    <message>
        <source>Place a connector pair</source>
        <translation>放置连接器对</translation>
    </message>
    <message>
        <source>Comment</source>
        <translation>注释</translation>
    </message>
    <message>
        <source>Place a comment</source>
        <translation>放置注释</translation>
    </message>
    <message>
        <source>Change the execution order</source>
        <translation>更改执行顺序</translation>
    </message>
    <message>
        <source>Declare %1</source>
        <translation>声明 %1</translation>
    </message>
    <message>
        <source>Rename %1</source>
        <translation>重命名 %1</translation>
    </message>
    <message>
        <source>Change %1</source>
        <translation>更改 %1</translation>
    </message>
    <message>
        <source>Delete %1</source>
        <translation>删除 %1</translation>
    </message>
    <message>
        <source>Order by data flow</source>
        <translation>按数据流排序</translation>
    </message>
    <message>
        <source>%1 is read as the value of the previous cycle</source>
        <translation>%1 读取的是上一周期的值</translation>
    </message>
    <message>
        <source>Reroute</source>
        <translation>重新布线</translation>
    </message>
</context>
<context>
    <name>EditorWindow</name>
    <message>
        <source>Diagram</source>
        <translation>图</translation>
    </message>
    <message>
        <source>Messages</source>
        <translation>消息</translation>
    </message>
    <message>
        <source>Palette</source>
        <translation>块库</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>属性</translation>
    </message>
    <message>
        <source>block libraries</source>
        <translation>块库</translation>
    </message>
    <message>
        <source>skipped %1</source>
        <translation>已跳过 %1</translation>
    </message>
    <message>
        <source>no block types found</source>
        <translation>未找到块类型</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;New</source>
        <translation>新建(&amp;N)</translation>
    </message>
    <message>
        <source>&amp;Open…</source>
        <translation>打开(&amp;O)…</translation>
    </message>
    <message>
        <source>Open &amp;Recent</source>
        <translation>最近打开(&amp;R)</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>保存(&amp;S)</translation>
    </message>
    <message>
        <source>Save &amp;As…</source>
        <translation>另存为(&amp;A)…</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>退出(&amp;Q)</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>编辑(&amp;E)</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>撤销(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>重做(&amp;R)</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>剪切(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>复制(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>粘贴(&amp;P)</translation>
    </message>
    <message>
        <source>D&amp;uplicate</source>
        <translation>复制副本(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>删除(&amp;D)</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>全选(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Wire Selected Pin…</source>
        <translation>连接所选引脚(&amp;W)…</translation>
    </message>
    <message>
        <source>Find &amp;Block Type</source>
        <translation>查找块类型(&amp;B)</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>视图(&amp;V)</translation>
    </message>
    <message>
        <source>Zoom &amp;In</source>
        <translation>放大(&amp;I)</translation>
    </message>
    <message>
        <source>Zoom &amp;Out</source>
        <translation>缩小(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;Actual Size</source>
        <translation>实际大小(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Fit All</source>
        <translation>全部显示(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Canvas</source>
        <translation>画布(&amp;C)</translation>
    </message>
    <message>
        <source>Untitled</source>
        <translation>未命名</translation>
    </message>
    <message>
        <source>%1[*] — FBD Editor</source>
        <translation>%1[*] — FBD 编辑器</translation>
    </message>
    <message>
        <source>Unsaved changes</source>
        <translation>未保存的更改</translation>
    </message>
    <message>
        <source>The diagram has changes that are not saved. Save them first?</source>
        <translation>图中有未保存的更改。先保存吗？</translation>
    </message>
    <message>
        <source>Open Diagram</source>
        <translation>打开图</translation>
    </message>
    <message>
        <source>PLCopen XML (*.xml);;All files (*)</source>
        <translation>PLCopen XML (*.xml);;所有文件 (*)</translation>
    </message>
    <message>
        <source>Cannot open</source>
        <translation>无法打开</translation>
    </message>
    <message>
        <source>Cannot save</source>
        <translation>无法保存</translation>
    </message>
    <message>
        <source>Save Diagram</source>
        <translation>保存图</translation>
    </message>
    <message>
        <source>PLCopen XML (*.xml)</source>
        <translation>PLCopen XML (*.xml)</translation>
    </message>
    <message>
        <source>Saved %1</source>
        <translation>已保存 %1</translation>
    </message>
    <message>
        <source>recovery</source>
        <translation>恢复</translation>
    </message>
    <message>
        <source>Recover unsaved work</source>
        <translation>恢复未保存的工作</translation>
    </message>
    <message>
        <source>&amp;Diagram</source>
        <translation>图(&amp;D)</translation>
    </message>
    <message>
        <source>%1 (%2, not editable here)</source>
        <translation>%1（%2，此处不可编辑）</translation>
    </message>
    <message>
        <source>Untitled (recovered)</source>
        <translation>未命名（已恢复）</translation>
    </message>
    <message>
        <source>File changed on disk</source>
        <translation>文件已在磁盘上更改</translation>
    </message>
    <message>
        <source>&quot;%1&quot; was changed on disk by another program since it was opened or saved here. Save over it?</source>
        <translation>自在此打开或保存以来，“%1”已被其他程序在磁盘上更改。要覆盖保存吗？</translation>
    </message>
    <message>
        <source>a new diagram</source>
        <translation>一个新图</translation>
    </message>
    <message>
        <source>An editor was not closed normally. Recover its unsaved work on %1, kept %2?</source>
        <translation>有编辑器没有正常关闭。要恢复它在 %1 上未保存的工作（保存于 %2）吗？</translation>
    </message>
    <message>
        <source>&amp;Recover</source>
        <translation>恢复(&amp;R)</translation>
    </message>
    <message>
        <source>&amp;Discard</source>
        <translation>丢弃(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;Later</source>
        <translation>以后(&amp;L)</translation>
    </message>
    <message>
        <source>recovered the unsaved work on %1</source>
        <translation>已恢复 %1 上未保存的工作</translation>
    </message>
    <message>
        <source>FBD Editor</source>
        <translation>FBD 编辑器</translation>
    </message>
    <message>
        <source>A block library ended the editor</source>
        <translation>一个功能块库使编辑器终止</translation>
    </message>
    <message>
        <source>The editor ended while the block library %1 was running. Start without it this time? Its blocks are kept in diagrams as they are, and unsaved work is offered back next.</source>
        <translation>编辑器在功能块库 %1 运行时终止。这次不加载它而启动吗？它的功能块在图中原样保留，未保存的工作随后会提供恢复。</translation>
    </message>
    <message>
        <source>Execution &amp;Order</source>
        <translation>执行顺序(&amp;O)</translation>
    </message>
    <message>
        <source>Variables</source>
        <translation>变量</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>缩放</translation>
    </message>
    <message>
        <source>%1 %</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not declared in the POU and is no literal</source>
        <translation>“%1”未在 POU 中声明，也不是字面量</translation>
    </message>
    <message>
        <source>&amp;Export…</source>
        <translation>导出(&amp;E)…</translation>
    </message>
    <message>
        <source>&amp;Print…</source>
        <translation>打印(&amp;P)…</translation>
    </message>
    <message>
        <source>A&amp;rrange</source>
        <translation>排列(&amp;R)</translation>
    </message>
    <message>
        <source>&amp;Find…</source>
        <translation>查找(&amp;F)…</translation>
    </message>
    <message>
        <source>Find &amp;Next</source>
        <translation>查找下一个(&amp;N)</translation>
    </message>
    <message>
        <source>Find Pre&amp;vious</source>
        <translation>查找上一个(&amp;V)</translation>
    </message>
    <message>
        <source>Align &amp;Left</source>
        <translation>左对齐(&amp;L)</translation>
    </message>
    <message>
        <source>Align &amp;Right</source>
        <translation>右对齐(&amp;R)</translation>
    </message>
    <message>
        <source>Align &amp;Top</source>
        <translation>顶端对齐(&amp;T)</translation>
    </message>
    <message>
        <source>Align &amp;Bottom</source>
        <translation>底端对齐(&amp;B)</translation>
    </message>
    <message>
        <source>Align &amp;Horizontal Centres</source>
        <translation>水平居中对齐(&amp;H)</translation>
    </message>
    <message>
        <source>Align &amp;Vertical Centres</source>
        <translation>垂直居中对齐(&amp;V)</translation>
    </message>
    <message>
        <source>Distribute Hori&amp;zontally</source>
        <translation>水平均匀分布(&amp;Z)</translation>
    </message>
    <message>
        <source>Distribute Verti&amp;cally</source>
        <translation>垂直均匀分布(&amp;C)</translation>
    </message>
    <message>
        <source>Zoom to &amp;Selection</source>
        <translation>缩放到所选(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Grid</source>
        <translation>网格(&amp;G)</translation>
    </message>
    <message>
        <source>&amp;Snap to Grid</source>
        <translation>对齐网格(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Wire %1…</source>
        <translation>连接 %1(&amp;W)…</translation>
    </message>
    <message>
        <source>&amp;Disconnect</source>
        <translation>断开(&amp;D)</translation>
    </message>
    <message>
        <source>Edit &amp;Text</source>
        <translation>编辑文本(&amp;T)</translation>
    </message>
    <message>
        <source>Go to &amp;Partner</source>
        <translation>转到配对端(&amp;P)</translation>
    </message>
    <message>
        <source>&amp;Delete Wire</source>
        <translation>删除连线(&amp;D)</translation>
    </message>
    <message>
        <source>Order by &amp;Data Flow</source>
        <translation>按数据流排序(&amp;D)</translation>
    </message>
    <message>
        <source>diagram</source>
        <translation>图</translation>
    </message>
    <message>
        <source>Export the Diagram</source>
        <translation>导出图</translation>
    </message>
    <message>
        <source>SVG drawing (*.svg);;PDF document (*.pdf);;PNG image (*.png)</source>
        <translation>SVG 绘图 (*.svg);;PDF 文档 (*.pdf);;PNG 图像 (*.png)</translation>
    </message>
    <message>
        <source>Exported %1</source>
        <translation>已导出 %1</translation>
    </message>
    <message>
        <source>Cannot export</source>
        <translation>无法导出</translation>
    </message>
    <message>
        <source>the picture could not be made</source>
        <translation>无法生成图片</translation>
    </message>
    <message>
        <source>cannot export to %1: %2</source>
        <translation>无法导出到 %1：%2</translation>
    </message>
    <message>
        <source>Print the Diagram</source>
        <translation>打印图</translation>
    </message>
    <message>
        <source>Re&amp;route Wires</source>
        <translation>重新布线(&amp;R)</translation>
    </message>
    <message>
        <source>Add &amp;Bend Point</source>
        <translation>添加折点(&amp;B)</translation>
    </message>
    <message>
        <source>&amp;Remove Bend Point</source>
        <translation>删除折点(&amp;R)</translation>
    </message>
    <message>
        <source>Re&amp;route</source>
        <translation>重新布线(&amp;R)</translation>
    </message>
    <message>
        <source>canvas</source>
        <translation>画布</translation>
    </message>
    <message>
        <source>%1 is not wired</source>
        <translation>%1 未连线</translation>
    </message>
    <message>
        <source>&amp;Finish the Wire Here</source>
        <translation>在此完成连线(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Start a Wire Here</source>
        <translation>从此开始连线(&amp;S)</translation>
    </message>
    <message>
        <source>Forced values</source>
        <translation>强制值</translation>
    </message>
    <message>
        <source>Forced Values</source>
        <translation>强制值</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>运行</translation>
    </message>
    <message>
        <source>&amp;Online</source>
        <translation>在线(&amp;O)</translation>
    </message>
    <message>
        <source>Online</source>
        <translation>在线</translation>
    </message>
    <message>
        <source>&amp;Run</source>
        <translation>运行(&amp;R)</translation>
    </message>
    <message>
        <source>&amp;Pause</source>
        <translation>暂停(&amp;P)</translation>
    </message>
    <message>
        <source>Single &amp;Cycle</source>
        <translation>单周期(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>停止(&amp;S)</translation>
    </message>
    <message>
        <source> ms</source>
        <translation> 毫秒</translation>
    </message>
    <message>
        <source>Cycle time</source>
        <translation>周期时间</translation>
    </message>
    <message>
        <source>Cycle time </source>
        <translation>周期时间 </translation>
    </message>
    <message>
        <source>&amp;Force Value…</source>
        <translation>强制值(&amp;F)…</translation>
    </message>
    <message>
        <source>R&amp;elease</source>
        <translation>释放(&amp;E)</translation>
    </message>
    <message>
        <source>Release &amp;All</source>
        <translation>全部释放(&amp;A)</translation>
    </message>
    <message>
        <source>Release</source>
        <translation>释放</translation>
    </message>
    <message>
        <source>%1 = %2 (F)</source>
        <translation>%1 = %2 (F)</translation>
    </message>
    <message>
        <source>run</source>
        <translation>运行</translation>
    </message>
    <message>
        <source>select one variable box to force its value</source>
        <translation>请选择一个变量框以强制其值</translation>
    </message>
    <message>
        <source>Force Value</source>
        <translation>强制值</translation>
    </message>
    <message>
        <source>Value of %1, held every cycle until released:</source>
        <translation>%1 的值，每个周期保持直到释放：</translation>
    </message>
    <message>
        <source>Opening %1</source>
        <translation>正在打开 %1</translation>
    </message>
    <message>
        <source>Saving %1</source>
        <translation>正在保存 %1</translation>
    </message>
    <message>
        <source>Pasting</source>
        <translation>正在粘贴</translation>
    </message>
    <message>
        <source>Duplicating</source>
        <translation>正在复制副本</translation>
    </message>
    <message>
        <source>Copying</source>
        <translation>正在复制</translation>
    </message>
    <message>
        <source>Cutting</source>
        <translation>正在剪切</translation>
    </message>
</context>
<context>
    <name>InPlaceEditor</name>
    <message>
        <source>Comment text; Ctrl+Enter to finish</source>
        <translation>注释文本；按 Ctrl+Enter 完成</translation>
    </message>
    <message>
        <source>Expression</source>
        <translation>表达式</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
</context>
<context>
    <name>Isolation</name>
    <message>
        <source>while loading</source>
        <translation>加载时</translation>
    </message>
    <message>
        <source>in its constructor</source>
        <translation>在其构造函数中</translation>
    </message>
    <message>
        <source>in blockName</source>
        <translation>在 blockName 中</translation>
    </message>
    <message>
        <source>in showName</source>
        <translation>在 showName 中</translation>
    </message>
    <message>
        <source>in blockIcon</source>
        <translation>在 blockIcon 中</translation>
    </message>
    <message>
        <source>in newInstance</source>
        <translation>在 newInstance 中</translation>
    </message>
    <message>
        <source>deleting a block</source>
        <translation>删除块时</translation>
    </message>
    <message>
        <source>in setProperty</source>
        <translation>在 setProperty 中</translation>
    </message>
    <message>
        <source>while opening the diagram</source>
        <translation>打开图表时</translation>
    </message>
    <message>
        <source>in a write of %1</source>
        <translation>在写入 %1 时</translation>
    </message>
    <message>
        <source>sent more than a report %1</source>
        <translation>发送的内容超过一份报告 %1</translation>
    </message>
    <message>
        <source>did not finish within %1 s</source>
        <translation>未在 %1 秒内完成</translation>
    </message>
    <message>
        <source>ran out of memory (limit %1 MiB) %2</source>
        <translation>内存耗尽（上限 %1 MiB）%2</translation>
    </message>
    <message>
        <source>crashed (signal %1) %2</source>
        <translation>崩溃（信号 %1）%2</translation>
    </message>
    <message>
        <source>exited with status %1 %2</source>
        <translation>以状态 %1 退出 %2</translation>
    </message>
    <message>
        <source>could not be started (%1)</source>
        <translation>无法启动（%1）</translation>
    </message>
</context>
<context>
    <name>OnlineMode</name>
    <message>
        <source>Stopped</source>
        <translation>已停止</translation>
    </message>
    <message>
        <source>Running · cycle %1 · scan %2 ms</source>
        <translation>运行中 · 第 %1 周期 · 扫描 %2 毫秒</translation>
    </message>
    <message>
        <source>Paused · cycle %1 · scan %2 ms</source>
        <translation>已暂停 · 第 %1 周期 · 扫描 %2 毫秒</translation>
    </message>
</context>
<context>
    <name>Palette</name>
    <message>
        <source>Filter</source>
        <translation>筛选</translation>
    </message>
    <message>
        <source>Filter block types</source>
        <translation>筛选块类型</translation>
    </message>
    <message>
        <source>Block types</source>
        <translation>块类型</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言元素</translation>
    </message>
    <message>
        <source>Input variable</source>
        <translation>输入变量</translation>
    </message>
    <message>
        <source>Output variable</source>
        <translation>输出变量</translation>
    </message>
    <message>
        <source>In/out variable</source>
        <translation>输入输出变量</translation>
    </message>
    <message>
        <source>Constant</source>
        <translation>常量</translation>
    </message>
    <message>
        <source>Connector pair</source>
        <translation>连接器对</translation>
    </message>
    <message>
        <source>Comment</source>
        <translation>注释</translation>
    </message>
    <message>
        <source>Blocks</source>
        <translation>功能块</translation>
    </message>
</context>
<context>
    <name>PluginFolder</name>
    <message>
        <source>a FIFO</source>
        <translation>一个 FIFO</translation>
    </message>
    <message>
        <source>a character device</source>
        <translation>一个字符设备</translation>
    </message>
    <message>
        <source>a block device</source>
        <translation>一个块设备</translation>
    </message>
    <message>
        <source>a socket</source>
        <translation>一个套接字</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>不是普通文件</translation>
    </message>
    <message>
        <source>cannot be read (%1)</source>
        <translation>无法读取（%1）</translation>
    </message>
    <message>
        <source>a symbolic link to nothing</source>
        <translation>指向不存在目标的符号链接</translation>
    </message>
    <message>
        <source>a symbolic link loop</source>
        <translation>符号链接循环</translation>
    </message>
    <message>
        <source>is a folder, not a library file</source>
        <translation>是文件夹，不是库文件</translation>
    </message>
    <message>
        <source>is not a library file (%1)</source>
        <translation>不是库文件（%1）</translation>
    </message>
    <message>
        <source>not a shared library</source>
        <translation>不是共享库</translation>
    </message>
    <message>
        <source>not a Qt plug-in (not an ELF file)</source>
        <translation>不是 Qt 插件（不是 ELF 文件）</translation>
    </message>
    <message>
        <source>built for Qt %1; this tool runs on Qt %2</source>
        <translation>为 Qt %1 构建；本工具运行于 Qt %2</translation>
    </message>
    <message>
        <source>not a Qt plug-in (%1)</source>
        <translation>不是 Qt 插件（%1）</translation>
    </message>
    <message>
        <source>interface &quot;%1&quot;, not &quot;%2&quot;</source>
        <translation>接口为“%1”，而不是“%2”</translation>
    </message>
    <message>
        <source>needs %1, which was not found</source>
        <translation>需要 %1，但未找到</translation>
    </message>
    <message>
        <source>its instance is not a block</source>
        <translation>其实例不是块</translation>
    </message>
    <message>
        <source>newInstance() made no block</source>
        <translation>newInstance() 未创建块</translation>
    </message>
    <message>
        <source>failed to load (%1)</source>
        <translation>加载失败（%1）</translation>
    </message>
    <message>
        <source>plug-ins directory &quot;%1&quot; cannot be read: %2</source>
        <translation>无法读取插件目录“%1”：%2</translation>
    </message>
    <message>
        <source>its name is not valid in the file-name encoding</source>
        <translation>其名称在文件名编码中无效</translation>
    </message>
</context>
<context>
    <name>PropertyPanel</name>
    <message>
        <source>&amp;Connect</source>
        <translation>连接(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Disconnect</source>
        <translation>断开(&amp;D)</translation>
    </message>
    <message>
        <source>Wiring</source>
        <translation>连线</translation>
    </message>
    <message>
        <source>&amp;Pin:</source>
        <translation>引脚(&amp;P)：</translation>
    </message>
    <message>
        <source>&amp;To:</source>
        <translation>连到(&amp;T)：</translation>
    </message>
    <message>
        <source>Nothing selected</source>
        <translation>未选择任何内容</translation>
    </message>
    <message>
        <source>input</source>
        <translation>输入</translation>
    </message>
    <message>
        <source>%1 (input)</source>
        <translation>%1（输入）</translation>
    </message>
    <message>
        <source>output</source>
        <translation>输出</translation>
    </message>
    <message>
        <source>%1 (output)</source>
        <translation>%1（输出）</translation>
    </message>
    <message>
        <source>none</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Execution &amp;order:</source>
        <translation>执行顺序(&amp;O)：</translation>
    </message>
    <message>
        <source>Block, variable or pin</source>
        <translation>块、变量或引脚</translation>
    </message>
    <message>
        <source>F&amp;ind:</source>
        <translation>查找(&amp;I)：</translation>
    </message>
    <message numerus="yes">
        <source>%n items selected</source>
        <translation>
            <numerusform>已选择 %n 项</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Recovery</name>
    <message>
        <source>cannot keep unsaved work in &quot;%1&quot;</source>
        <translation>无法在“%1”中保存未保存的工作</translation>
    </message>
    <message>
        <source>cannot write &quot;%1&quot;: %2</source>
        <translation>无法写入“%1”：%2</translation>
    </message>
</context>
<context>
    <name>Runtime</name>
    <message>
        <source>%1: the runtime does not compute %2</source>
        <translation>%1：运行时不计算 %2</translation>
    </message>
    <message>
        <source>%1: %2 is not declared; it runs as a %3 starting at 0</source>
        <translation>%1：%2 未声明；按 %3 运行，从 0 开始</translation>
    </message>
    <message>
        <source>%1&apos;s initial value %2 is not a %3; it starts at 0</source>
        <translation>%1 的初始值 %2 不是 %3；从 0 开始</translation>
    </message>
    <message>
        <source>%1: its type asks for %2 bytes of state; it does not run</source>
        <translation>%1：其类型需要 %2 字节的状态；不运行</translation>
    </message>
    <message>
        <source>%1: a constant cannot be written; it is left out</source>
        <translation>%1：常量不能被写入；已略过</translation>
    </message>
    <message>
        <source>%1: %2 is finite again (%3)</source>
        <translation>%1：%2 重新为有限值（%3）</translation>
    </message>
    <message>
        <source>%1: %2 is %3, from %4 = %5</source>
        <translation>%1：%2 为 %3，源自 %4 = %5</translation>
    </message>
    <message>
        <source>%1: %2 is %3</source>
        <translation>%1：%2 为 %3</translation>
    </message>
    <message>
        <source>%1 is no variable of this body</source>
        <translation>%1 不是此程序体的变量</translation>
    </message>
    <message>
        <source>%1 is of a type the runtime does not compute</source>
        <translation>%1 的类型运行时不计算</translation>
    </message>
    <message>
        <source>%1 is not a %2 for %3</source>
        <translation>%1 不是 %3 的 %2 值</translation>
    </message>
    <message>
        <source>%1: the body has no label %2; the jump is never taken</source>
        <translation>%1：程序体中没有标签 %2；该跳转永不执行</translation>
    </message>
    <message>
        <source>%1: %2 comes before it in the scan; a jump back would keep the scan from ending, and is never taken</source>
        <translation>%1：%2 在扫描中位于其前；向后跳转会使扫描无法结束，因此永不执行</translation>
    </message>
</context>
<context>
    <name>SearchBar</name>
    <message>
        <source>Find in the diagram: type, title, name</source>
        <translation>在图中查找：类型、标题、名称</translation>
    </message>
    <message>
        <source>Find in the diagram</source>
        <translation>在图中查找</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>no match</source>
        <translation>无匹配</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>第 %1 个，共 %2 个</translation>
    </message>
    <message numerus="yes">
        <source>%n match(es)</source>
        <translation>
            <numerusform>%n 个匹配</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>VariablesTable</name>
    <message>
        <source>&amp;Add</source>
        <translation>添加(&amp;A)</translation>
    </message>
    <message>
        <source>De&amp;lete</source>
        <translation>删除(&amp;L)</translation>
    </message>
    <message>
        <source>Class</source>
        <translation>类别</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>Initial value</source>
        <translation>初始值</translation>
    </message>
    <message>
        <source>Comment</source>
        <translation>注释</translation>
    </message>
    <message>
        <source>Variables of the POU</source>
        <translation>POU 的变量</translation>
    </message>
    <message>
        <source>Declare a new variable of the selected row&apos;s class</source>
        <translation>声明一个与所选行类别相同的新变量</translation>
    </message>
</context>
</TS>
