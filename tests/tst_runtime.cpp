// SPDX-License-Identifier: BSD-3-Clause
#include "hosttestmain.h"
#include "textpattern.h"

#include <libraries/blocklibraries.h>
#include <libraries/runtimeprobe.h>
#include <model/diagram.h>
#include <runtime/runtime.h>
#include <runtime/runtimelibraries.h>

#include <QtTest>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Both folders are set by the build, so the tests use the libraries just built whatever the
// working directory is.
const QString PluginsDir = QStringLiteral(FBD_PLUGINS_DIR);
const QString RuntimeDir = QStringLiteral(FBD_RUNTIME_DIR);

constexpr float Inf = std::numeric_limits<float>::infinity();
const float NaN = std::numeric_limits<float>::quiet_NaN();

// A float's exact text, by the standard library rather than the runtime's
// own formatting: what a test forces is exactly the float meant.
QString exact(float value)
{
    // A NaN may carry a sign or payload that to_chars would spell out, so each NaN gets the one
    // plain text. Infinities go through to_chars and come out as "inf" or "-inf".
    if (std::isnan(value))
        return QStringLiteral("nan");
    char buffer[64];
    // Nine digits after the point make ten significant ones, and nine are enough to bring any
    // float back unchanged. The longest text, such as -1.000000000e+38, is 16 characters, far
    // below the buffer's size.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 9);
    // to_chars writes no terminating zero, so the length has to come from the end pointer.
    return QString::fromLatin1(buffer, int(written.ptr - buffer));
}

bool sameFloat(float a, float b)
{
    // NaN compares unequal even to itself, so two NaNs are matched here, whatever their bits.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    // Comparing bits tells 0.0 from -0.0, which == would not; the row dividing 5 by minus infinity
    // depends on it.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every message the runtime says, with its element.
struct Heard {
    std::vector<std::pair<ElementId, QString>> lines;
    void listen(Runtime &runtime)
    {
        // The lambda holds a plain pointer to this object and the connection has no context
        // object, so a Heard must stay where it is for as long as the runtime may emit. Listening
        // to several runtimes adds up their lines.
        QObject::connect(&runtime, &Runtime::message,
                         [this](ElementId id, const QString &text) { lines.emplace_back(id, text); });
    }
    int count(const QString &part) const
    {
        int n = 0;
        // contains() adds 0 or 1, so this counts messages, not occurrences within one message.
        for (const auto &line : lines)
            n += line.second.contains(part);
        return n;
    }
};

} // namespace

Q_DECLARE_METATYPE(QList<float>)

// The host's runtime, without a window: a body run cyclically with the
// division block's runtime library, as fbd-editor and fbd-inspect run it.
class tst_Runtime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void division_data();
    void division();
    void portChangeTakesEffectNextCycle();
    void executionOrder();
    void feedbackLoop();
    void jumpsAndReturns();
    void typeWithoutRuntime();
    void forcing();
    void literals_data();
    void literals();
    void runtimeFolder();
    void probedBeforeLoading();

private:
    // A division block of `inputs.size()` inputs, each fed by a variable
    // x1, x2, … forced to its value (or left unwired at `unwired`, from
    // 1), its output into q.
    ElementId division(Diagram &diagram, const QList<float> &inputs, int unwired = 0);

    // Filled once by initTestCase(); the tests that run a body build their own Diagram and Runtime
    // on top of these.
    BlockLibraries m_libraries;
    RuntimeLibraries m_runtimes;
};

void tst_Runtime::initTestCase()
{
    QString error;
    // A failure in this function makes Qt Test skip the test functions, so a missing library is
    // reported once here instead of as a series of odd results.
    QVERIFY2(m_libraries.load(QCoreApplication::applicationFilePath(), PluginsDir, 30, error), qPrintable(error));
    QVERIFY(m_libraries.find(QStringLiteral("divf")));
    m_runtimes.load(RuntimeDir);
    QVERIFY2(m_runtimes.find(QStringLiteral("divf")), qPrintable(m_runtimes.messages().join(QLatin1Char('\n'))));
    // No messages means that nothing in the folder was refused, not just that divf was found.
    QVERIFY2(m_runtimes.messages().isEmpty(), qPrintable(m_runtimes.messages().join(QLatin1Char('\n'))));
}

ElementId tst_Runtime::division(Diagram &diagram, const QList<float> &inputs, int unwired)
{
    std::vector<Declaration> declarations;
    auto block = diagram.makeBlock(QStringLiteral("divf"), QPointF(200, 0));
    // The id is read before the move, since the pointer is empty afterwards; the same order is
    // kept wherever elements are inserted below.
    const ElementId id = block->id;
    diagram.insertElement(std::move(block));
    // Must come before the wiring: a new block has two inputs, and I3 and up exist only once the
    // count is raised.
    diagram.writeProperty(id, "SwitchFNum", int(inputs.size()));
    for (int k = 1; k <= inputs.size(); ++k) {
        const QString name = QStringLiteral("x%1").arg(k);
        // Declared even when its input stays unwired, because the division() test later forces all
        // of the names and an undeclared one is refused.
        declarations.push_back({Declaration::Input, name, QStringLiteral("REAL"), QString(), QString(), 0});
        if (k == unwired)
            continue;
        auto variable = diagram.makeElement(DiagramElement::InVariable, name, QPointF(0, 30 * k));
        const ElementId from = variable->id;
        diagram.insertElement(std::move(variable));
        diagram.addWire({{from, QString()}, {id, QStringLiteral("I%1").arg(k)}});
    }
    declarations.push_back(
        {Declaration::Output, QStringLiteral("q"), QStringLiteral("REAL"), QString(), QString(), 0});
    // The list is handed over in one call, after the loop has gathered the inputs and q has been
    // added.
    diagram.setDeclarations(declarations);
    auto out = diagram.makeElement(DiagramElement::OutVariable, QStringLiteral("q"), QPointF(400, 30));
    const ElementId q = out->id;
    diagram.insertElement(std::move(out));
    diagram.addWire({{id, QStringLiteral("O1")}, {q, QString()}});
    return id;
}

void tst_Runtime::division_data()
{
    QTest::addColumn<QList<float>>("inputs");
    QTest::addColumn<int>("unwired");    // an input left without a wire (reads 0), from 1
    QTest::addColumn<float>("expected"); // worked out by hand
    QTest::addColumn<int>("faultAt");    // the input named when O1 stops being finite

    QTest::newRow("2: 10 / 4") << QList<float>{10, 4} << 0 << 2.5f << 0;
    QTest::newRow("2: 1 / 3 rounds to single precision") << QList<float>{1, 3} << 0 << 0.333333343f << 0;
    // Divided, not multiplied by the reciprocal: 10 × (1 / 3) is 3.33333349.
    QTest::newRow("2: 10 / 3") << QList<float>{10, 3} << 0 << 3.33333325f << 0;
    QTest::newRow("2: negative operands") << QList<float>{-7.5f, -2.5f} << 0 << 3.0f << 0;
    // The fault names the input at which the running quotient stops being finite, here the zero
    // divisor I2.
    QTest::newRow("2: by zero") << QList<float>{1, 0} << 0 << Inf << 2;
    QTest::newRow("2: by negative zero") << QList<float>{1, -0.0f} << 0 << -Inf << 2;
    QTest::newRow("2: zero by zero") << QList<float>{0, 0} << 0 << NaN << 2;
    // The dividend is already infinite before anything is divided, so I1 is named, not I2.
    QTest::newRow("2: infinite dividend") << QList<float>{Inf, 2} << 0 << Inf << 1;
    // An infinite input alone is no fault: 5 divided by minus infinity is -0, which is finite.
    QTest::newRow("2: by infinity") << QList<float>{5, -Inf} << 0 << -0.0f << 0;
    QTest::newRow("2: NaN") << QList<float>{NaN, 1} << 0 << NaN << 1;
    // 2^-126 is the smallest normal float; a quarter of it, 2^-128, is subnormal but exact, and
    // would read 0 if the runtime flushed subnormals.
    QTest::newRow("2: subnormal result")
        << QList<float>{std::ldexp(1.0f, -126), 4} << 0 << std::ldexp(1.0f, -128) << 0;
    // 1e-60 lies far below the smallest subnormal float, about 1.4e-45, so the result is 0;
    // underflow is not reported as a fault.
    QTest::newRow("2: underflow to zero") << QList<float>{1e-30f, 1e30f} << 0 << 0.0f << 0;
    // Both operands are finite, but 6e38 exceeds the largest float, about 3.4e38; the blame goes
    // to the divisor at which it happened.
    QTest::newRow("2: overflow") << QList<float>{3e38f, 0.5f} << 0 << Inf << 2;
    QTest::newRow("2: largest by smallest normal")
        << QList<float>{std::numeric_limits<float>::max(), std::numeric_limits<float>::min()} << 0 << Inf << 2;
    // The 1 given for I2 goes unused: without a wire the input reads 0, so this is 6 / 0. In the
    // next row the open input is the dividend, giving 0 / 6.
    QTest::newRow("2: unwired divisor") << QList<float>{6, 1} << 2 << Inf << 2;
    QTest::newRow("2: unwired dividend") << QList<float>{1, 6} << 1 << 0.0f << 0;

    // One dividend and 31 divisors of 2 fill the 32 inputs. Halving changes only the exponent
    // here, so the expected value is exact.
    QList<float> halves{1e30f};
    for (int k = 2; k <= 32; ++k)
        halves << 2;
    QTest::newRow("32: 1e30 halved 31 times") << halves << 0 << std::ldexp(1e30f, -31) << 0;
    QList<float> signs{1};
    for (int k = 2; k <= 32; ++k)
        signs << -1;
    QTest::newRow("32: 31 sign changes") << signs << 0 << -1.0f << 0;
    QList<float> zeroAt17 = signs;
    // Index 16 is I17, as the list counts from 0. I2 to I16 change the sign 15 times, giving -1;
    // dividing by 0 gives -Inf; the 15 changes from I18 to I32 turn it into +Inf. The fault still
    // names I17, where the value first stopped being finite.
    zeroAt17[16] = 0;
    QTest::newRow("32: zero at I17") << zeroAt17 << 0 << Inf << 17;
    // 30 sign changes, then 0.
    QTest::newRow("32: I32 unwired") << signs << 32 << Inf << 32;
    QList<float> thirds{1};
    for (int k = 2; k <= 32; ++k)
        thirds << 3;
    // 3^31 is no float: each step rounds, left to right (not 1 / 3^31).
    float leftToRight = 1;
    for (int k = 2; k <= 32; ++k) {
        // Being volatile, the divisor is read again on each pass, so the compiler can't fold the
        // loop into a single constant; storing into a float rounds each quotient to single
        // precision.
        volatile float divisor = 3;
        leftToRight = leftToRight / divisor;
    }
    QTest::newRow("32: thirds, each step rounded") << thirds << 0 << leftToRight << 0;
}

void tst_Runtime::division()
{
    QFETCH(QList<float>, inputs);
    QFETCH(int, unwired);
    QFETCH(float, expected);
    QFETCH(int, faultAt);

    Diagram diagram(&m_libraries);
    // The helper takes only the number of inputs from the list; the values reach the block through
    // the force() calls below.
    const ElementId block = division(diagram, inputs, unwired);
    Runtime runtime(diagram, m_runtimes);
    Heard heard;
    heard.listen(runtime);
    QString error;
    for (int k = 1; k <= inputs.size(); ++k) {
        if (k != unwired)
            QVERIFY2(runtime.force(QStringLiteral("x%1").arg(k), exact(inputs.at(k - 1)), error),
                     qPrintable(error));
    }
    // Three cycles rather than one, so that a message repeated in each cycle would be counted
    // three times and fail the checks below.
    for (int cycle = 0; cycle < 3; ++cycle)
        runtime.cycle();
    QCOMPARE(runtime.cycles(), quint64(3));
    QVERIFY(runtime.isRunning(block));

    // Each input reads what it was given, or 0 unwired.
    for (int k = 1; k <= inputs.size(); ++k) {
        const Value read = runtime.input({block, QStringLiteral("I%1").arg(k)});
        QCOMPARE(read.type, Value::Real);
        QVERIFY2(sameFloat(read.value.real, k == unwired ? 0.0f : inputs.at(k - 1)), qPrintable(read.text()));
    }
    const Value out = runtime.output({block, QStringLiteral("O1")});
    QCOMPARE(out.type, Value::Real);
    QVERIFY2(sameFloat(out.value.real, expected),
             qPrintable(QStringLiteral("O1 %1, expected %2").arg(exact(out.value.real), exact(expected))));
    const Value q = runtime.variable(QStringLiteral("q"));
    QVERIFY(sameFloat(q.value.real, expected));

    // Said once as it begins, not every cycle; once again as it ends.
    QCOMPARE(runtime.isFaulty(block), faultAt != 0);
    // Without a fault this looks for "from I0", which must not occur, and the total of 0 lines
    // rules out any other message.
    const QString from = QStringLiteral(", from I%1 = ").arg(faultAt);
    QCOMPARE(heard.count(from), faultAt ? 1 : 0);
    QCOMPARE(int(heard.lines.size()), faultAt ? 1 : 0);
    if (!faultAt)
        return;
    QCOMPARE(heard.lines.front().first, block);
    QVERIFY(heard.lines.front().second.contains(QLatin1String("(block ")));
    // With ones everywhere the quotient is 1, which ends the fault. An unwired input is not
    // reached by this and still reads 0.
    for (int k = 1; k <= inputs.size(); ++k)
        QVERIFY(runtime.force(QStringLiteral("x%1").arg(k), QStringLiteral("1"), error));
    // The diagram is edited while the runtime exists; the next cycle has to pick up the new
    // element and its wire.
    if (unwired) {
        // Wired at last, to a variable that is 1.
        auto one = diagram.makeElement(DiagramElement::InVariable, QStringLiteral("1.0"), QPointF(0, 0));
        const ElementId id = one->id;
        diagram.insertElement(std::move(one));
        diagram.addWire({{id, QString()}, {block, QStringLiteral("I%1").arg(unwired)}});
    }
    for (int cycle = 0; cycle < 3; ++cycle)
        runtime.cycle();
    QVERIFY(!runtime.isFaulty(block));
    QVERIFY(sameFloat(runtime.output({block, QStringLiteral("O1")}).value.real, 1.0f));
    // One line for the start of the fault and one for its end, although three cycles ran in each
    // state.
    QCOMPARE(int(heard.lines.size()), 2);
    QVERIFY2(heard.lines.back().second.contains(QLatin1String("O1 is finite again (1)")),
             qPrintable(heard.lines.back().second));
}

void tst_Runtime::portChangeTakesEffectNextCycle()
{
    Diagram diagram(&m_libraries);
    // Only the length of the list matters to the helper, so 12 and 2 have to be forced as well.
    const ElementId block = division(diagram, {12, 2});
    Runtime runtime(diagram, m_runtimes);
    QString error;
    QVERIFY(runtime.force(QStringLiteral("x1"), QStringLiteral("12"), error));
    QVERIFY(runtime.force(QStringLiteral("x2"), QStringLiteral("2"), error));
    runtime.cycle();
    QCOMPARE(runtime.variable(QStringLiteral("q")).value.real, 6.0f);

    // A third input, wired to a constant: until the next cycle the value
    // is the last one's; then 12 / 2 / 4.
    QVERIFY(diagram.writeProperty(block, "SwitchFNum", 3));
    // Added after the count is raised, as I3 does not exist before that.
    auto four = diagram.makeElement(DiagramElement::InVariable, QStringLiteral("REAL#4.0"), QPointF(0, 200));
    const ElementId constant = four->id;
    diagram.insertElement(std::move(four));
    diagram.addWire({{constant, QString()}, {block, QStringLiteral("I3")}});
    // Editing the diagram computes nothing by itself: q keeps 12 / 2 until cycle() runs.
    QCOMPARE(runtime.variable(QStringLiteral("q")).value.real, 6.0f);
    runtime.cycle();
    QCOMPARE(runtime.variable(QStringLiteral("q")).value.real, 1.5f);
    QCOMPARE(runtime.input({block, QStringLiteral("I3")}).value.real, 4.0f);

    // Back to two: I3 and its wire are gone, the division follows.
    QVERIFY(diagram.writeProperty(block, "SwitchFNum", 2));
    runtime.cycle();
    QCOMPARE(runtime.variable(QStringLiteral("q")).value.real, 6.0f);
    // A port that is gone reads as Unknown, unlike an unwired one, which reads 0.
    QCOMPARE(runtime.input({block, QStringLiteral("I3")}).type, Value::Unknown);
}

// a -> A -> B -> q with A = a / 2 and B = A / 2: by data flow A runs first;
// with the file's order B first, B reads A's value of the cycle before.
void tst_Runtime::executionOrder()
{
    for (const bool fileOrder : {false, true}) {
        Diagram diagram(&m_libraries);
        auto a = diagram.makeElement(DiagramElement::InVariable, QStringLiteral("8.0"), QPointF(0, 0));
        auto two = diagram.makeElement(DiagramElement::InVariable, QStringLiteral("2.0"), QPointF(0, 100));
        auto first = diagram.makeBlock(QStringLiteral("divf"), QPointF(100, 0));
        auto second = diagram.makeBlock(QStringLiteral("divf"), QPointF(300, 0));
        auto q = diagram.makeElement(DiagramElement::OutVariable, QStringLiteral("q"), QPointF(500, 0));
        const ElementId ia = a->id, itwo = two->id, iA = first->id, iB = second->id, iq = q->id;
        // The list holds pointers to the unique_ptrs, since a braced list of the unique_ptrs
        // themselves would have to copy them.
        for (auto *element : {&a, &two, &first, &second, &q})
            diagram.insertElement(std::move(*element));
        diagram.setDeclarations(
            {{Declaration::Output, QStringLiteral("q"), QStringLiteral("REAL"), QString(), QString(), 0}});
        diagram.addWire({{ia, QString()}, {iA, QStringLiteral("I1")}});
        diagram.addWire({{itwo, QString()}, {iA, QStringLiteral("I2")}});
        diagram.addWire({{iA, QStringLiteral("O1")}, {iB, QStringLiteral("I1")}});
        diagram.addWire({{itwo, QString()}, {iB, QStringLiteral("I2")}});
        diagram.addWire({{iB, QStringLiteral("O1")}, {iq, QString()}});
        // Left without numbers, the elements are ordered along the wires; these put B ahead of the
        // A it reads from.
        if (fileOrder) {
            diagram.setExecutionOrder(iB, 1);
            diagram.setExecutionOrder(iA, 2);
            diagram.setExecutionOrder(iq, 3);
        }
        Runtime runtime(diagram, m_runtimes);
        runtime.cycle();
        // A gives 8 / 2 = 4 in the first cycle either way, as its own inputs do not depend on B.
        QCOMPARE(runtime.output({iA, QStringLiteral("O1")}).value.real, 4.0f);
        // With B first, A's output is still 0 when B reads it, so q is 0 / 2 = 0. By data flow B
        // sees 4 and q is 2.
        QCOMPARE(runtime.variable(QStringLiteral("q")).value.real, fileOrder ? 0.0f : 2.0f);
        runtime.cycle();
        // By the second cycle B reads the 4 from the cycle before, so both orders agree.
        QCOMPARE(runtime.variable(QStringLiteral("q")).value.real, 2.0f);
        QCOMPARE(runtime.order().at(iB) < runtime.order().at(iA), fileOrder);
        // The wire from A to B is the one whose value arrives a cycle late, and it must be
        // reported as feedback only when the file's order makes it so.
        const Wire late{{iA, QStringLiteral("O1")}, {iB, QStringLiteral("I1")}};
        QCOMPARE(runtime.feedback() == std::vector<Wire>{late}, fileOrder);
        QCOMPARE(runtime.feedback().empty(), !fileOrder);

        // Stopped and started again: from the start, not the last values.
        runtime.restart();
        QCOMPARE(runtime.cycles(), quint64(0));
        // The output was 2 before the restart, so 0 shows that it was cleared.
        QCOMPARE(runtime.output({iB, QStringLiteral("O1")}).value.real, 0.0f);
    }
}

// A loop: n = 1 / n_previous, n starting at 2 (an in/out variable's value
// feeds the block that writes it): 0.5, 2, 0.5, …
void tst_Runtime::feedbackLoop()
{
    Diagram diagram(&m_libraries);
    // The initial value 2.0 is what the block divides by in the first cycle; starting from 0 it
    // would give infinity.
    diagram.setDeclarations(
        {{Declaration::Local, QStringLiteral("n"), QStringLiteral("REAL"), QStringLiteral("2.0"), QString(), 0}});
    auto one = diagram.makeElement(DiagramElement::InVariable, QStringLiteral("1"), QPointF(0, 0));
    auto block = diagram.makeBlock(QStringLiteral("divf"), QPointF(100, 0));
    auto n = diagram.makeElement(DiagramElement::InOutVariable, QStringLiteral("n"), QPointF(300, 0));
    const ElementId ione = one->id, iblock = block->id, in = n->id;
    diagram.insertElement(std::move(one));
    diagram.insertElement(std::move(block));
    diagram.insertElement(std::move(n));
    diagram.addWire({{ione, QString()}, {iblock, QStringLiteral("I1")}});
    diagram.addWire({{iblock, QStringLiteral("O1")}, {in, QString()}});
    // Closes the loop: the same box takes O1 and feeds I2, so no order of running can satisfy both
    // wires.
    diagram.addWire({{in, QString()}, {iblock, QStringLiteral("I2")}});
    Runtime runtime(diagram, m_runtimes);
    const float expected[] = {0.5f, 2.0f, 0.5f, 2.0f};
    for (const float value : expected) {
        runtime.cycle();
        QCOMPARE(runtime.variable(QStringLiteral("n")).value.real, value);
        // An INT literal into a REAL input is read as REAL.
        QCOMPARE(runtime.input({iblock, QStringLiteral("I1")}).type, Value::Real);
    }
    // One late wire is enough to break the loop. It is the one into the block, which therefore
    // runs first and reads n from the cycle before.
    QCOMPARE(runtime.feedback().size(), std::size_t(1));
    QCOMPARE(runtime.feedback().front().to.element, iblock);
}

// In the file's order: a jump on c over a division block writing q, its
// label, then a return on r before a second division writing p. Taken,
// the jump leaves q as it was; the return leaves p.
void tst_Runtime::jumpsAndReturns()
{
    Diagram diagram(&m_libraries);
    diagram.setDeclarations(
        {{Declaration::Local, QStringLiteral("c"), QStringLiteral("BOOL"), QString(), QString(), 0},
         {Declaration::Local, QStringLiteral("r"), QStringLiteral("BOOL"), QString(), QString(), 0},
         {Declaration::Local, QStringLiteral("q"), QStringLiteral("REAL"), QString(), QString(), 0},
         {Declaration::Local, QStringLiteral("p"), QStringLiteral("REAL"), QString(), QString(), 0}});
    // Sets the order number before inserting, so the ten elements run in the sequence in which
    // they are added here, 1 to 10.
    const auto add = [&](std::unique_ptr<DiagramElement> element, qint64 order) {
        const ElementId id = element->id;
        element->executionOrder = order;
        diagram.insertElement(std::move(element));
        return id;
    };
    const ElementId c = add(diagram.makeElement(DiagramElement::InVariable, QStringLiteral("c"), QPointF(0, 0)),
                            1);
    // The target is written "over" and the label "OVER", so the jump works only if label names are
    // matched without regard to case.
    const ElementId jump = add(diagram.makeElement(DiagramElement::Jump, QStringLiteral("over"), QPointF(100, 0)),
                               2);
    const ElementId eight = add(
        diagram.makeElement(DiagramElement::InVariable, QStringLiteral("8.0"), QPointF(0, 100)), 3);
    const ElementId first = add(diagram.makeBlock(QStringLiteral("divf"), QPointF(100, 100)), 4);
    const ElementId q = add(
        diagram.makeElement(DiagramElement::OutVariable, QStringLiteral("q"), QPointF(300, 100)), 5);
    add(diagram.makeElement(DiagramElement::Label, QStringLiteral("OVER"), QPointF(0, 200)), 6);
    const ElementId r = add(diagram.makeElement(DiagramElement::InVariable, QStringLiteral("r"), QPointF(0, 300)),
                            7);
    const ElementId ret = add(diagram.makeElement(DiagramElement::Return, QString(), QPointF(100, 300)), 8);
    const ElementId second = add(diagram.makeBlock(QStringLiteral("divf"), QPointF(100, 400)), 9);
    const ElementId p = add(
        diagram.makeElement(DiagramElement::OutVariable, QStringLiteral("p"), QPointF(300, 400)), 10);
    diagram.addWire({{c, QString()}, {jump, QString()}});
    // Both inputs of each block get the same 8.0, so a block that runs writes 8 / 8 = 1, easy to
    // tell from the 5 that stays when it is skipped.
    diagram.addWire({{eight, QString()}, {first, QStringLiteral("I1")}});
    diagram.addWire({{eight, QString()}, {first, QStringLiteral("I2")}});
    diagram.addWire({{first, QStringLiteral("O1")}, {q, QString()}});
    diagram.addWire({{r, QString()}, {ret, QString()}});
    diagram.addWire({{eight, QString()}, {second, QStringLiteral("I1")}});
    diagram.addWire({{eight, QString()}, {second, QStringLiteral("I2")}});
    diagram.addWire({{second, QStringLiteral("O1")}, {p, QString()}});

    struct Case {
        const char *c, *r;
        const char *q, *p; // after the cycle, from q = p = 5 before it
    };
    // With c TRUE and r FALSE, for example, the jump goes from 2 to the label at 6, so q keeps 5;
    // the return is not taken, and the second block sets p to 1.
    for (const Case &row : {Case{"FALSE", "FALSE", "1", "1"}, Case{"TRUE", "FALSE", "5", "1"},
                            Case{"FALSE", "TRUE", "1", "5"}, Case{"TRUE", "TRUE", "5", "5"}}) {
        Runtime runtime(diagram, m_runtimes);
        Heard heard;
        heard.listen(runtime);
        QString error;
        // Forcing and then releasing plants a 5 that the wires may overwrite. c and r are forced
        // after releaseAll(), which would otherwise let them go too.
        QVERIFY(runtime.force(QStringLiteral("q"), QStringLiteral("5"), error));
        QVERIFY(runtime.force(QStringLiteral("p"), QStringLiteral("5"), error));
        runtime.releaseAll();
        QVERIFY(runtime.force(QStringLiteral("c"), QLatin1String(row.c), error));
        QVERIFY(runtime.force(QStringLiteral("r"), QLatin1String(row.r), error));
        runtime.cycle();
        const QString where = QStringLiteral("c %1, r %2").arg(QLatin1String(row.c), QLatin1String(row.r));
        QVERIFY2(runtime.variable(QStringLiteral("q")).text() == QLatin1String(row.q), qPrintable(where));
        QVERIFY2(runtime.variable(QStringLiteral("p")).text() == QLatin1String(row.p), qPrintable(where));
        // Jumping forward, returning early and leaving blocks out are normal operation and give no
        // message.
        QVERIFY(heard.lines.empty());
    }

    // A jump back is never taken, and said once.
    diagram.setExecutionOrder(jump, 11);
    // The jump now has number 11 and its label 6, so the target lies behind it. Taking it would
    // run the same elements again within the cycle.
    Runtime runtime(diagram, m_runtimes);
    Heard heard;
    heard.listen(runtime);
    QString error;
    QVERIFY(runtime.force(QStringLiteral("c"), QStringLiteral("TRUE"), error));
    runtime.cycle();
    runtime.cycle();
    QCOMPARE(runtime.cycles(), quint64(2));
    // The first block is no longer jumped over, so q is 8 / 8 = 1 even though c is TRUE.
    QCOMPARE(runtime.variable(QStringLiteral("q")).text(), QStringLiteral("1"));
    // Two cycles have run, so a message given in each would count 2.
    QCOMPARE(heard.count(QStringLiteral("a jump back")), 1);
}

// A block of a type no runtime library gives (and one no block library
// gives): not run, its outputs and what they feed unknown; the rest runs.
void tst_Runtime::typeWithoutRuntime()
{
    // Never loaded, so it knows no type at all.
    RuntimeLibraries none;
    Diagram diagram(&m_libraries);
    division(diagram, {9, 3});
    auto stranger = diagram.makeBlock(QStringLiteral("nosuchtype"), QPointF(0, 400));
    // No library describes this type, so its ports are given by hand; the wire from OUT needs
    // them.
    stranger->placeholderInputs = QStringList{QStringLiteral("IN")};
    stranger->placeholderOutputs = QStringList{QStringLiteral("OUT")};
    const ElementId placeholder = stranger->id;
    diagram.insertElement(std::move(stranger));
    // A genuine division block whose I1 comes from the placeholder. It is not run even when its
    // own runtime library is there, because its input is unknown.
    auto fed = diagram.makeBlock(QStringLiteral("divf"), QPointF(200, 400));
    const ElementId iFed = fed->id;
    diagram.insertElement(std::move(fed));
    auto r = diagram.makeElement(DiagramElement::OutVariable, QStringLiteral("r"), QPointF(400, 400));
    const ElementId ir = r->id;
    diagram.insertElement(std::move(r));
    diagram.addWire({{placeholder, QStringLiteral("OUT")}, {iFed, QStringLiteral("I1")}});
    diagram.addWire({{iFed, QStringLiteral("O1")}, {ir, QString()}});

    // Declared outside the loop to collect from both runtimes, hence the 2 expected at the end.
    Heard heard;
    for (const bool withDivision : {true, false}) {
        Runtime runtime(diagram, withDivision ? m_runtimes : none);
        heard.listen(runtime);
        QString error;
        QVERIFY(runtime.force(QStringLiteral("x1"), QStringLiteral("9"), error));
        QVERIFY(runtime.force(QStringLiteral("x2"), QStringLiteral("3"), error));
        runtime.cycle();
        QVERIFY(!runtime.isRunning(placeholder));
        QVERIFY(!runtime.isRunning(iFed));
        QCOMPARE(runtime.output({placeholder, QStringLiteral("OUT")}).text(), QStringLiteral("?"));
        QCOMPARE(runtime.output({iFed, QStringLiteral("O1")}).type, Value::Unknown);
        QCOMPARE(runtime.variable(QStringLiteral("r")).type, Value::Unknown);
        // The separate division, 9 / 3, shows that an unknown block does not stop the rest;
        // without a runtime library it turns unknown as well.
        QCOMPARE(runtime.variable(QStringLiteral("q")).text(),
                 withDivision ? QStringLiteral("3") : QStringLiteral("?"));
    }
    // r is named by a box only: said once for each runtime.
    QCOMPARE(heard.count(QStringLiteral("r is not declared")), 2);
}

void tst_Runtime::forcing()
{
    Diagram diagram(&m_libraries);
    const ElementId block = division(diagram, {1, 1});
    // Compared again at the end, to show that forcing, running and restarting leave the diagram
    // untouched.
    const QString before = diagram.dump();
    Runtime runtime(diagram, m_runtimes);
    QString error;
    QVERIFY(!runtime.force(QStringLiteral("nosuch"), QStringLiteral("1"), error));
    QVERIFY2(error.contains(QLatin1String("nosuch")), qPrintable(error));
    // Both texts are refused for a REAL: TRUE is of another type, and a comma is no decimal point.
    // A refused call must leave nothing forced, as checked below.
    QVERIFY(!runtime.force(QStringLiteral("x1"), QStringLiteral("TRUE"), error));
    QVERIFY(!runtime.force(QStringLiteral("x1"), QStringLiteral("1,5"), error));
    QVERIFY(runtime.forcedNames().isEmpty());

    // Names as IEC 61131-3 has them: case aside.
    QVERIFY(runtime.force(QStringLiteral("X1"), QStringLiteral("REAL#7.5"), error));
    QVERIFY(runtime.force(QStringLiteral("x2"), QStringLiteral("2.5"), error));
    // An output forced: the wire into it writes it no more.
    QVERIFY(runtime.force(QStringLiteral("q"), QStringLiteral("-1"), error));
    // The names come back as declared, x1, although the call above spelled it X1.
    QCOMPARE(runtime.forcedNames(),
             (QStringList{QStringLiteral("x1"), QStringLiteral("x2"), QStringLiteral("q")}));
    runtime.cycle();
    // The block still computes 7.5 / 2.5 = 3; forcing q holds back only the write into q.
    QCOMPARE(runtime.output({block, QStringLiteral("O1")}).value.real, 3.0f);
    QCOMPARE(runtime.variable(QStringLiteral("q")).value.real, -1.0f);
    runtime.release(QStringLiteral("Q"));
    // Releasing q does not restore a value by itself; the wire writes it in this cycle.
    runtime.cycle();
    QCOMPARE(runtime.variable(QStringLiteral("q")).value.real, 3.0f);
    QVERIFY(!runtime.isForced(QStringLiteral("q")));
    QVERIFY(runtime.isForced(QStringLiteral("x1")));
    // Forced values stay through a restart; the diagram never changes.
    runtime.restart();
    runtime.cycle();
    // Had the restart dropped the forced inputs, this would be 0 / 0, as it is at the end of this
    // test.
    QCOMPARE(runtime.variable(QStringLiteral("q")).value.real, 3.0f);
    // Released, a variable keeps its last value until something writes
    // it, as on a PLC: nothing writes the inputs here, until a restart.
    runtime.releaseAll();
    runtime.cycle();
    QVERIFY(runtime.forcedNames().isEmpty());
    QCOMPARE(runtime.variable(QStringLiteral("x1")).value.real, 7.5f);
    QCOMPARE(runtime.variable(QStringLiteral("q")).value.real, 3.0f);
    runtime.restart();
    runtime.cycle();
    QVERIFY(std::isnan(runtime.variable(QStringLiteral("q")).value.real)); // 0 / 0
    QCOMPARE(diagram.dump(), before);
}

void tst_Runtime::literals_data()
{
    QTest::addColumn<QString>("text");
    // Unknown lets the text decide the type, so 10.0 is Real and -3 is Int. Any other value asks
    // for that type, and "3" wanted as Real becomes Real.
    QTest::addColumn<int>("wanted");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("shown"); // the value's text, as it reads back
    QTest::addColumn<int>("type");

    QTest::newRow("10.0") << "10.0" << int(Value::Unknown) << true << "10" << int(Value::Real);
    QTest::newRow("REAL#2.5") << "REAL#2.5" << int(Value::Unknown) << true << "2.5" << int(Value::Real);
    QTest::newRow("-3") << "-3" << int(Value::Unknown) << true << "-3" << int(Value::Int);
    QTest::newRow("TRUE") << "TRUE" << int(Value::Unknown) << true << "TRUE" << int(Value::Bool);
    QTest::newRow("bool#false") << "bool#false" << int(Value::Unknown) << true << "FALSE" << int(Value::Bool);
    QTest::newRow("16#FF") << "16#FF" << int(Value::Unknown) << true << "255" << int(Value::Int);
    // Type prefix, sign, base and digits together: 101 in base 2 is 5, and the sign makes it -5.
    QTest::newRow("INT#-2#101") << "INT#-2#101" << int(Value::Unknown) << true << "-5" << int(Value::Int);
    QTest::newRow("1_000") << "1_000" << int(Value::Unknown) << true << "1000" << int(Value::Int);
    QTest::newRow("1e-3") << "1e-3" << int(Value::Unknown) << true << "0.001" << int(Value::Real);
    // The value is shown as 0.1 and not as 0.100000001: the text has just the digits its own type
    // needs, here and for LREAL in the next row.
    QTest::newRow("0.1 as REAL") << "0.1" << int(Value::Real) << true << "0.1" << int(Value::Real);
    QTest::newRow("0.1 as LREAL") << "0.1" << int(Value::LReal) << true << "0.1" << int(Value::LReal);
    QTest::newRow("3 as REAL") << "3" << int(Value::Real) << true << "3" << int(Value::Real);
    QTest::newRow("1 as BOOL") << "1" << int(Value::Bool) << true << "TRUE" << int(Value::Bool);
    // A value that does not fit the wanted type is refused, not rounded. In the rows marked
    // invalid the last two columns are fillers, since literals() returns before using them.
    QTest::newRow("2.5 as INT") << "2.5" << int(Value::Int) << false << "" << 0;
    QTest::newRow("INT#2.5") << "INT#2.5" << int(Value::Unknown) << false << "" << 0;
    // As BOOL, the numeral 1 is accepted above, but 2 is not taken as true.
    QTest::newRow("2 as BOOL") << "2" << int(Value::Bool) << false << "" << 0;
    QTest::newRow("TRUE as REAL") << "TRUE" << int(Value::Real) << false << "" << 0;
    QTest::newRow("T#5s") << "T#5s" << int(Value::Unknown) << false << "" << 0;
    QTest::newRow("empty") << "" << int(Value::Unknown) << false << "" << 0;
    QTest::newRow("1,5") << "1,5" << int(Value::Real) << false << "" << 0;
    QTest::newRow("3#12") << "3#12" << int(Value::Unknown) << false << "" << 0;
    // Infinity and NaN are accepted for the floating types, which division() relies on when it
    // forces the text from exact(); for INT they have no meaning and "inf" is refused.
    QTest::newRow("-inf as REAL") << "-inf" << int(Value::Real) << true << "-inf" << int(Value::Real);
    QTest::newRow("nan as LREAL") << "NaN" << int(Value::LReal) << true << "nan" << int(Value::LReal);
    QTest::newRow("inf as INT") << "inf" << int(Value::Int) << false << "" << 0;
    QTest::newRow("largest REAL") << "3.4028235e38" << int(Value::Real) << true << "3.4028235e+38"
                                  << int(Value::Real);
}

void tst_Runtime::literals()
{
    QFETCH(QString, text);
    QFETCH(int, wanted);
    QFETCH(bool, valid);
    QFETCH(QString, shown);
    QFETCH(int, type);
    Value value;
    // Types travel through the data table as int and are cast back here.
    QCOMPARE(Value::parse(text, Value::Type(wanted), value), valid);
    if (!valid)
        return;
    QCOMPARE(int(value.type), type);
    QCOMPARE(value.text(), shown);
    // What is shown reads back as the same value.
    Value again;
    // The type is passed along because the text alone can lose it: 10.0 is shown as "10", which
    // would read back as an Int.
    QVERIFY(Value::parse(shown, value.type, again));
    // The NaN row needs this == to take two NaNs as equal, unlike the one for plain floats.
    QVERIFY(again == value);
}

// A runtime folder with what a user may drop there: a file that is no
// library, a library without the entry point, one built for another
// interface, one naming a type without a name, and a good one.
void tst_Runtime::runtimeFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The name has a library's suffix, so the loader tries the file and has to report it.
    QFile junk(dir.filePath(QStringLiteral("libjunk.so")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a library");
    junk.close();
    const QString fixtures = QStringLiteral(FIXTURE_RUNTIMES_DIR);
    for (const char *name : {"libruntime_no_entry.so", "libruntime_old_abi.so", "libruntime_no_name.so"})
        QVERIFY(QFile::copy(fixtures + QLatin1Char('/') + QLatin1String(name), dir.filePath(QLatin1String(name))));
    // Copied under another name, so the type must come from what the library says and not from its
    // file name.
    QVERIFY(
        QFile::copy(RuntimeDir + QStringLiteral("/libdivfruntime.so"), dir.filePath(QStringLiteral("libz.so"))));
    // Has no library suffix, so it is passed over without a message: the list below has no line
    // for it.
    QFile notes(dir.filePath(QStringLiteral("README")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.close();

    RuntimeLibraries libraries;
    libraries.load(dir.path());
    // The division library gives divf alone and two fixtures are refused whole, so fixturetype
    // comes from libruntime_no_name.so: a bad entry costs that entry, not the library's other
    // types.
    QCOMPARE(libraries.typeNames(), (QStringList{QStringLiteral("divf"), QStringLiteral("fixturetype")}));
    QCOMPARE(libraries.libraryOf(QStringLiteral("divf")), QStringLiteral("libz.so"));
    const QStringList messages = libraries.messages();
    // The messages follow the order of the file names. Only their beginnings are compared, as the
    // rest may hold the system's own wording.
    const QStringList expected{
        QStringLiteral("libjunk.so: not loaded"),
        QStringLiteral("libruntime_no_entry.so: no runtime library (it has no fbd_runtime_types)"),
        QStringLiteral("libruntime_no_name.so: type 1 has no name or no function"),
        QStringLiteral("libruntime_old_abi.so: built for another runtime interface than 1")};
    QCOMPARE(messages.size(), expected.size());
    for (int k = 0; k < expected.size(); ++k)
        QVERIFY2(messages.at(k).startsWith(expected.at(k)), qPrintable(messages.at(k)));
    // A second library of the same type is left out, and said so.
    RuntimeLibraries twice;
    twice.load(dir.path());
    twice.load(RuntimeDir);
    QVERIFY(twice.messages().last().contains(QLatin1String("already given by libz.so")));
    // A folder that does not exist is nothing to run.
    RuntimeLibraries missing;
    missing.load(dir.filePath(QStringLiteral("nothing-here")));
    QVERIFY(missing.typeNames().isEmpty());
    QVERIFY(missing.messages().isEmpty());
}

// What a program that is not itself a child loads: only what passed a probe
// in a child of its own. A library that crashes in a type's evaluation and
// one that hangs as it is asked for its types are left out and named; the
// division block's, beside them, runs.
void tst_Runtime::probedBeforeLoading()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fixtures = QStringLiteral(FIXTURE_RUNTIMES_DIR);
    // The new names fix the order, with the crashing library first, the hanging one second and the
    // good one last, so the good one is reached only if the probe survives both.
    QVERIFY(
        QFile::copy(fixtures + QStringLiteral("/libruntime_crash.so"), dir.filePath(QStringLiteral("liba.so"))));
    QVERIFY(
        QFile::copy(fixtures + QStringLiteral("/libruntime_hang.so"), dir.filePath(QStringLiteral("libb.so"))));
    QVERIFY(
        QFile::copy(RuntimeDir + QStringLiteral("/libdivfruntime.so"), dir.filePath(QStringLiteral("libc.so"))));
    RuntimeLibraries probed;
    // The 2 is the limit in seconds that the message about libb.so repeats; the hanging library
    // makes this test wait that long.
    RuntimeProbe::load(probed, QCoreApplication::applicationFilePath(), dir.path(), m_libraries, 2);
    QCOMPARE(probed.typeNames(), QStringList{QStringLiteral("divf")});
    // The crashing library offers divf as well. Since it is left out before its types are taken,
    // libc.so provides the type and no message about a duplicate appears.
    QCOMPARE(probed.libraryOf(QStringLiteral("divf")), QStringLiteral("libc.so"));
    const QStringList messages = probed.messages();
    QCOMPARE(messages.size(), 2);
    // Signal 11, or 6 where a sanitizer turns the fault into an abort.
    QVERIFY2(
        DivfTest::textPattern(QStringLiteral("liba.so: left out: crashed (signal {any}) in evaluate of divf{any}"))
            .match(messages.at(0))
            .hasMatch(),
        qPrintable(messages.at(0)));
    QVERIFY2(messages.at(1).startsWith(QLatin1String("libb.so: left out: did not finish within 2 s")),
             qPrintable(messages.at(1)));

    // Runs a body on what the probe let through: 9 / 3 must give 3, so the remaining library is
    // usable and not merely listed.
    Diagram diagram(&m_libraries);
    division(diagram, {9, 3});
    Runtime runtime(diagram, probed);
    QString error;
    QVERIFY(runtime.force(QStringLiteral("x1"), QStringLiteral("9"), error));
    QVERIFY(runtime.force(QStringLiteral("x2"), QStringLiteral("3"), error));
    runtime.cycle();
    QCOMPARE(runtime.variable(QStringLiteral("q")).text(), QStringLiteral("3"));
}

DIVF_HOST_TEST_MAIN(tst_Runtime, QGuiApplication)

#include "tst_runtime.moc"
