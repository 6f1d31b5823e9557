// SPDX-License-Identifier: BSD-3-Clause
#include "divfplugin.h"

#include <QSignalBlocker>
#include <QVariant>

#include <utility>

namespace {
constexpr int MinInputs = 2;
constexpr int MaxInputs = 32;

// Only called with numbers from 1 to MaxInputs. The names are literals:
// a port built from one shares static text, with neither allocation nor
// reference counting, and the library needs none of QString::arg.
inline QString inPortName(int number)
{
    // clang-format off
#define DIVF_INPUT(k) case k: return QStringLiteral("I" #k);
    switch (number) {
    DIVF_INPUT(1) DIVF_INPUT(2) DIVF_INPUT(3) DIVF_INPUT(4)
    DIVF_INPUT(5) DIVF_INPUT(6) DIVF_INPUT(7) DIVF_INPUT(8)
    DIVF_INPUT(9) DIVF_INPUT(10) DIVF_INPUT(11) DIVF_INPUT(12)
    DIVF_INPUT(13) DIVF_INPUT(14) DIVF_INPUT(15) DIVF_INPUT(16)
    DIVF_INPUT(17) DIVF_INPUT(18) DIVF_INPUT(19) DIVF_INPUT(20)
    DIVF_INPUT(21) DIVF_INPUT(22) DIVF_INPUT(23) DIVF_INPUT(24)
    DIVF_INPUT(25) DIVF_INPUT(26) DIVF_INPUT(27) DIVF_INPUT(28)
    DIVF_INPUT(29) DIVF_INPUT(30) DIVF_INPUT(31) DIVF_INPUT(32)
    }
    // clang-format on
#undef DIVF_INPUT
    Q_UNREACHABLE();
    return QString();
}
} // namespace

// One write of SwitchFNum under way, living on the writer's stack. It is a
// scope guard: however the write is left (done, the block deleted by a
// listener, a listener's exception) it frees the writes still waiting and,
// while the block lives, lets the next write start afresh.
//
// Writes that listeners make meanwhile wait here, first in first out, and
// each leaves the queue as it is applied, so a host that keeps writing from
// its listeners costs no memory beyond the writes not yet applied. A plain
// linked list: the library already uses operator new, and no container
// brings its own symbols into the plug-in.
class divfPlugin::WriteFrame
{
public:
    explicit WriteFrame(divfPlugin *block)
        : m_block(block)
    {
        block->m_writeFrame = this;
    }

    ~WriteFrame()
    {
        while (m_head)
            delete std::exchange(m_head, m_head->next);
        if (alive)
            m_block->m_writeFrame = nullptr;
    }

    WriteFrame(const WriteFrame &) = delete;
    WriteFrame &operator=(const WriteFrame &) = delete;

    void push(int value)
    {
        auto *write = new Pending{value, nullptr};
        (m_head ? m_tail->next : m_head) = write;
        m_tail = write;
    }

    bool pop(int &value)
    {
        if (!m_head)
            return false;
        Pending *write = std::exchange(m_head, m_head->next);
        value = write->value;
        delete write;
        return true;
    }

    // Cleared by the block's destructor: from then on nothing may touch it.
    bool alive = true;

private:
    struct Pending {
        int value;
        Pending *next;
    };

    divfPlugin *m_block;
    Pending *m_head = nullptr;
    Pending *m_tail = nullptr;
};

divfPlugin::divfPlugin()
    : switchFNum(MinInputs)
{
    addInPort(CPort(this, QStringLiteral("I1"), PortReal));
    addInPort(CPort(this, QStringLiteral("I2"), PortReal));
    addOutPort(CPort(this, QStringLiteral("O1"), PortReal));

    // Read by the editor's property editor: the title in the language of
    // construction, and the editor kind of SwitchFNum.
    setProperty("_ShowName", QVariant(showName()));
    setProperty("_ValueEditType_SwitchFNum", QVariant(1));
}

divfPlugin::~divfPlugin()
{
    if (m_writeFrame)
        m_writeFrame->alive = false;
}

QString divfPlugin::blockName()
{
    return QStringLiteral("divf");
}

// The title lives in the generic context so that the editor's own
// translation catalogue can carry it beside the other blocks' titles.
QString divfPlugin::showName()
{
    return QObject::tr("除(A)");
}

QString divfPlugin::propertyShowName(QString name)
{
    if (name == QLatin1String("SwitchFNum"))
        return tr("转换个数");
    return name;
}

QIcon divfPlugin::blockIcon()
{
    return QIcon(QStringLiteral(":/icon/divf.png"));
}

int divfPlugin::getSwitchFNum() const
{
    return switchFNum;
}

void divfPlugin::setSwitchFNum(int value)
{
    // A property editor that refreshes itself on one of our signals writes
    // back from inside the write: applying that at once would resize ports
    // the outer write is still walking.
    if (m_writeFrame) {
        m_writeFrame->push(value);
        return;
    }

    WriteFrame frame(this);
    if (!applySwitchFNum(value, frame))
        return;
    int next;
    while (frame.pop(next)) {
        if (!applySwitchFNum(next, frame))
            return;
    }
}

bool divfPlugin::applySwitchFNum(int value, const WriteFrame &frame)
{
    if (value > MaxInputs) {
        Q_EMIT signalErrorDisplay(tr("输入个数不能超过32个！！！"));
        return frame.alive;
    }
    if (value < MinInputs) {
        Q_EMIT signalErrorDisplay(tr("输入值不能小于2"));
        return frame.alive;
    }
    if (value == switchFNum) {
        Q_EMIT signalErrorDisplay(tr("输入值与现值相同"));
        return frame.alive;
    }

    // A listener that throws from a port operation or from the size signal
    // leaves ports that have changed already, and inputs taken away lowest
    // first leave a gap. As the write unwinds it finishes its ports without
    // further signals (none may throw again) and stores its count, so the
    // block stays whole for the writes after.
    struct FinishOnUnwind {
        divfPlugin *block;
        const WriteFrame &frame;
        int value;
        bool done = false;
        ~FinishOnUnwind()
        {
            if (done || !frame.alive)
                return;
            const QSignalBlocker quiet(block);
            try {
                block->resizeInputs(value, nullptr);
                block->switchFNum = value;
            } catch (...) {
                // Out of memory while unwinding: the first exception wins.
            }
        }
    } unwinding{this, frame, value};

    resizeInputs(value, &frame);
    if (!frame.alive)
        return false;
    // The editor relies on this order: while it handles the signal the ports
    // are already new and SwitchFNum still reads the previous count.
    Q_EMIT signalPortSizeChanged();
    if (!frame.alive)
        return false;
    switchFNum = value;
    unwinding.done = true;
    return true;
}

// Brings the inputs to I1..I`count`, lowest number first, from whatever
// ports the block has; stops as soon as a listener deletes the block.
// Without a frame it is the unwinding write, whose signals are blocked.
void divfPlugin::resizeInputs(int count, const WriteFrame *frame)
{
    const auto goOn = [frame] { return !frame || frame->alive; };
    const QVector<CPort> &ports = inPorts();
    while (goOn() && ports.size() > count)
        removeInPort(ports.at(count).name());
    if (!goOn())
        return;
    for (int j = int(ports.size()); goOn() && j < count; ++j)
        addInPort(CPort(this, inPortName(j + 1), PortReal));
}
