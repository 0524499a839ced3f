/*
 * Checks the reader that walks another application's accessibility tree and turns message texts
 * into a reply context. A fake tree serves hand-built nodes, notes the order of reads and moves
 * its own clock by each node's read cost; the reader takes its time from that clock. A typical
 * test hangs elements under the fixture's pane, calls readContext on a fresh target and compares
 * the items. Covered are the identity checks before the walk, what is skipped during it, the
 * merging and ordering of items, and the limits on text, items, elements and time.
 */
#include "postprocess/ReplyAccessibilityContextReader.h"

#include "../insertion/FakeInsertionPlatform.h"

#include <QCoro/QCoroTask>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

using namespace talvenor;
using talvenor::testing::FakeAccessibleElement;

namespace {

using Kind = ReplyAccessibilityItemKind;
using Position = ReplyAccessibilityPosition;
using Role = AccessibleNodeRole;

constexpr qint64 kChatPid = 700;

// A hand-built accessible tree. Each element read advances the clock by its cost, so budgets
// and deadlines are exercised without sleeping.
class FakeReplyTree final : public ReplyAccessibilityElementReading {
public:
    // What the tree answers for one element. By default the element belongs to the chat process,
    // holds an empty snapshot and costs no time to read.
    struct Node {
        std::optional<qint64> pid = kChatPid;
        // adopt() and several tests dereference this without a check, so it must hold a value
        // wherever they are used.
        std::optional<AccessibleNodeSnapshot> snapshot = AccessibleNodeSnapshot{};
        double readCost = 0;
    };

    // Counted in seconds: a read of 6 ms has a cost of 0.006.
    double now = 100;
    bool alive = true;
    TextApplicationIdentity liveIdentity{.pid = kChatPid, .bundleID = QStringLiteral("chat"),
                                         .launchDate = QDateTime::fromSecsSinceEpoch(1000)};
    // The keys are raw pointers that keep nothing alive, so an element must be held by a test
    // variable or by a parent's children while the tree is in use.
    std::map<const AccessibleElement *, Node> nodes;
    QList<const AccessibleElement *> readOrder;

    AccessibleElementPtr add() { return add(Node{}); }
    AccessibleElementPtr add(Node node)
    {
        auto element = std::make_shared<FakeAccessibleElement>();
        nodes[element.get()] = std::move(node);
        return element;
    }
    AccessibleElementPtr text(const QString &value, std::optional<QRectF> frame, Role role = Role::staticText)
    {
        AccessibleNodeSnapshot snapshot{.role = role, .frame = frame, .value = value};
        return add({.snapshot = snapshot});
    }
    Node &node(const AccessibleElementPtr &element) { return nodes.at(element.get()); }
    // Appends to the children already there, so a test can add a footer to the window without
    // losing the fixture's pane and composer.
    void adopt(const AccessibleElementPtr &parent, QList<AccessibleElementPtr> children)
    {
        node(parent).snapshot->children += children;
    }

    bool isApplicationAlive(const TextApplicationIdentity &identity) override
    {
        // An identity without a launch date is never alive, and one with another date counts as a
        // different run of the application.
        return alive && identity.launchDate && identity == liveIdentity;
    }
    std::optional<qint64> processIdentifier(const AccessibleElementPtr &element) override
    {
        // An unregistered element has no process here, whereas snapshot() throws for it through
        // at().
        auto found = nodes.find(element.get());
        return found == nodes.end() ? std::nullopt : found->second.pid;
    }
    std::optional<AccessibleNodeSnapshot> snapshot(const AccessibleElementPtr &element) override
    {
        Node &found = nodes.at(element.get());
        // Recording the read itself lets a test tell an element that was left unread from one that
        // was read and then dropped.
        readOrder.append(element.get());
        // The time passes before the reader sees the snapshot, as with a slow call.
        now += found.readCost;
        return found.snapshot;
    }
};

const QRectF kWindowFrame(0, 0, 1000, 800);
// 200 shorter than the window, so an element at y 700 lies in the window but outside the message
// area.
const QRectF kPaneFrame(0, 0, 1000, 600);

class ReplyReaderTest : public ::testing::Test {
protected:
    // Must come first: the initialisers of the reader and of the elements below use it.
    FakeReplyTree tree;
    ReplyAccessibilityContextReader reader{tree, [this] { return tree.now; }};
    AccessibleElementPtr window = tree.add();
    AccessibleElementPtr pane = tree.add({.snapshot = AccessibleNodeSnapshot{.frame = kPaneFrame}});
    AccessibleElementPtr composer = tree.add();

    ReplyReaderTest()
    {
        // The composer is a sibling of the pane, so a walk from the pane does not meet it unless a
        // test also adopts it there.
        tree.adopt(window, {pane, composer});
    }

    // Built anew on each call, so a test can spoil its copy without affecting a later one.
    ReplyAccessibilityCaptureTarget target()
    {
        return {.processIdentifier = kChatPid, .applicationIdentity = tree.liveIdentity, .window = window,
                .composer = composer, .messagePane = pane, .windowFrame = kWindowFrame,
                .messagePaneFrame = kPaneFrame};
    }
    // A missing context and one without items both give an empty list; tests that care about the
    // difference check the optional itself.
    QStringList texts(const std::optional<ReplyAccessibilityContext> &context)
    {
        QStringList result;
        if (context) {
            for (const ReplyAccessibilityItem &item : context->items)
                result << item.text;
        }
        return result;
    }
};

TEST_F(ReplyReaderTest, ReadsMessagesWithSidesKindsAndReadingOrder)
{
    const AccessibleElementPtr title = tree.text(QStringLiteral("Team  chat\n"), QRectF(400, 0, 200, 20), Role::heading);
    const AccessibleElementPtr mine = tree.text(QStringLiteral("see you at 5"), QRectF(700, 100, 250, 20));
    const AccessibleElementPtr theirs = tree.text(QStringLiteral("are you coming?"), QRectF(20, 60, 250, 20));
    const AccessibleElementPtr frameless = tree.text(QStringLiteral("typing"), std::nullopt, Role::status);
    const AccessibleElementPtr group = tree.add();
    // The children go in out of order and the two messages sit in a frameless group, so the
    // expected order has to come from the frames and not from the tree.
    tree.adopt(pane, {frameless, group, title});
    tree.adopt(group, {mine, theirs});

    const std::optional<ReplyAccessibilityContext> context = reader.readContext(target());

    ASSERT_TRUE(context);
    EXPECT_FALSE(context->truncated);
    // Tops of 0, 60 and 100 set the order, and the frameless text comes last with an unknown side.
    // In the 1000 wide pane, 20 to 270 is left, 700 to 950 is right and 400 to 600 is centre.
    // Whitespace in the title is trimmed and collapsed to one space.
    EXPECT_EQ(context->items,
              (QList<ReplyAccessibilityItem>{{QStringLiteral("Team chat"), Kind::heading, Position::center},
                                             {QStringLiteral("are you coming?"), Kind::text, Position::left},
                                             {QStringLiteral("see you at 5"), Kind::text, Position::right},
                                             {QStringLiteral("typing"), Kind::status, Position::unknown}}));
}

TEST_F(ReplyReaderTest, NeverReadsComposerPasswordsOrControlsNorAnythingInside)
{
    const AccessibleElementPtr password = tree.add({.snapshot = AccessibleNodeSnapshot{
                                                        .role = Role::secureText, .value = QStringLiteral("hunter2")}});
    const AccessibleElementPtr button = tree.add({.snapshot = AccessibleNodeSnapshot{.role = Role::control,
                                                                                     .title = QStringLiteral("Send")}});
    const AccessibleElementPtr underPassword = tree.text(QStringLiteral("secret child"), std::nullopt);
    const AccessibleElementPtr underButton = tree.text(QStringLiteral("button caption"), std::nullopt);
    const AccessibleElementPtr underComposer = tree.text(QStringLiteral("draft in progress"), std::nullopt);
    tree.node(composer).snapshot->value = QStringLiteral("draft in progress");
    tree.adopt(password, {underPassword});
    tree.adopt(button, {underButton});
    tree.adopt(composer, {underComposer});
    const AccessibleElementPtr message = tree.text(QStringLiteral("hello"), QRectF(10, 10, 100, 20));
    // The composer is placed inside the pane too, so the walk really meets it and has to refuse it
    // there.
    tree.adopt(pane, {composer, password, button, message});

    EXPECT_EQ(texts(reader.readContext(target())), QStringList{QStringLiteral("hello")});
    // The composer is known from the target and can be refused without a read. The password field
    // and the button are recognised by the role in their snapshot, so just their children are
    // required to stay unread.
    EXPECT_FALSE(tree.readOrder.contains(composer.get()));
    EXPECT_FALSE(tree.readOrder.contains(underPassword.get()));
    EXPECT_FALSE(tree.readOrder.contains(underButton.get()));
}

TEST_F(ReplyReaderTest, RootTextsAreNotItemsAndItsChildrenAreWalkedOutsideTheBounds)
{
    tree.node(pane).snapshot->value = QStringLiteral("pane caption");
    // Far outside the bounds, yet the walk must still enter the root's children, since the root
    // itself is not held to them.
    tree.node(pane).snapshot->frame = QRectF(5000, 5000, 10, 10);
    const AccessibleElementPtr inside = tree.text(QStringLiteral("inside"), QRectF(10, 10, 100, 20));
    const AccessibleElementPtr outside = tree.text(QStringLiteral("outside"), QRectF(10, 700, 100, 20));
    // Its own frame is within bounds, but its parent's is not, and the whole branch is dropped
    // with the parent.
    const AccessibleElementPtr underOutside = tree.text(QStringLiteral("under outside"), QRectF(10, 10, 100, 20));
    tree.adopt(outside, {underOutside});
    tree.adopt(pane, {inside, outside});

    EXPECT_EQ(texts(reader.readContext(target())), QStringList{QStringLiteral("inside")});
}

TEST_F(ReplyReaderTest, WithoutPaneElementWalksTheWindowWithinThePaneFrame)
{
    ReplyAccessibilityCaptureTarget withoutPane = target();
    // Without a pane element the walk starts at the window, and the pane frame alone keeps the
    // footer at y 700 out.
    withoutPane.messagePane = nullptr;
    const AccessibleElementPtr footer = tree.text(QStringLiteral("footer"), QRectF(10, 700, 100, 20));
    const AccessibleElementPtr message = tree.text(QStringLiteral("message"), QRectF(10, 10, 100, 20));
    tree.adopt(pane, {message});
    tree.adopt(window, {footer});

    EXPECT_EQ(texts(reader.readContext(withoutPane)), QStringList{QStringLiteral("message")});

    // With neither a pane element nor its frame there is nothing to bound the walk, so no context
    // comes back.
    withoutPane.messagePaneFrame.reset();
    EXPECT_FALSE(reader.readContext(withoutPane));
}

TEST_F(ReplyReaderTest, NothingForARelaunchedOrForeignTarget)
{
    ReplyAccessibilityCaptureTarget relaunched = target();
    // Same process id, but one second off the live launch date, as when an id is reused by a later
    // launch.
    relaunched.applicationIdentity.launchDate = QDateTime::fromSecsSinceEpoch(999);
    EXPECT_FALSE(reader.readContext(relaunched));

    ReplyAccessibilityCaptureTarget undated = target();
    undated.applicationIdentity.launchDate.reset();
    EXPECT_FALSE(reader.readContext(undated));

    // From here on each step breaks one thing and restores it afterwards, so a refusal has a
    // single cause.
    tree.node(pane).pid = kChatPid + 1;
    EXPECT_FALSE(reader.readContext(target()));
    tree.node(pane).pid = kChatPid;

    // A window whose process cannot be told is refused like a foreign one.
    tree.node(window).pid.reset();
    EXPECT_FALSE(reader.readContext(target()));
    tree.node(window).pid = kChatPid;

    tree.alive = false;
    EXPECT_FALSE(reader.readContext(target()));
    tree.alive = true;
    // Shows that the setup is valid again, so the refusals above did not come from something left
    // broken.
    EXPECT_TRUE(reader.readContext(target()));
}

TEST_F(ReplyReaderTest, ElementsOfAnotherProcessAreSkipped)
{
    const AccessibleElementPtr embedded = tree.text(QStringLiteral("embedded"), QRectF(10, 10, 100, 20));
    tree.node(embedded).pid = 9;
    const AccessibleElementPtr underEmbedded = tree.text(QStringLiteral("under embedded"), QRectF(10, 40, 100, 20));
    // The child belongs to the chat process, but it is reached through the foreign element and
    // must go with it.
    tree.adopt(embedded, {underEmbedded});
    const AccessibleElementPtr own = tree.text(QStringLiteral("own"), QRectF(10, 80, 100, 20));
    tree.adopt(pane, {embedded, own});

    EXPECT_EQ(texts(reader.readContext(target())), QStringList{QStringLiteral("own")});
}

struct DuplicateCase {
    const char *name;
    std::optional<QRectF> first;
    std::optional<QRectF> second;
    int items;
};

class ReplyReaderDuplicateTest : public ReplyReaderTest, public ::testing::WithParamInterface<DuplicateCase> {};

TEST_P(ReplyReaderDuplicateTest, SameTextIsOneItemWhenFramesAgreeWithinTwoPoints)
{
    tree.adopt(pane, {tree.text(QStringLiteral("ok"), GetParam().first), tree.text(QStringLiteral("ok"), GetParam().second)});
    EXPECT_EQ(reader.readContext(target())->items.size(), GetParam().items);
}

// The first pair differs by 2 in x, y, width and height, which still counts as the same place; a
// difference of 3 in one of them does not. Two missing frames agree, a missing and a present one
// do not.
INSTANTIATE_TEST_SUITE_P(
    Frames, ReplyReaderDuplicateTest,
    ::testing::Values(DuplicateCase{"TwoPointsApart", QRectF(10, 10, 100, 20), QRectF(12, 8, 102, 18), 1},
                      DuplicateCase{"ThreePointsInX", QRectF(10, 10, 100, 20), QRectF(13, 10, 100, 20), 2},
                      DuplicateCase{"ThreePointsInHeight", QRectF(10, 10, 100, 20), QRectF(10, 10, 100, 23), 2},
                      DuplicateCase{"BothFrameless", std::nullopt, std::nullopt, 1},
                      DuplicateCase{"OneFrameless", QRectF(10, 10, 100, 20), std::nullopt, 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ReplyReaderTest, ValueAndTitleWithTheSameTextGiveOneItem)
{
    // Both texts are the same once whitespace is trimmed and collapsed, and they share one frame,
    // so one item is left.
    AccessibleNodeSnapshot both{.role = Role::staticText, .frame = QRectF(10, 10, 100, 20),
                                .value = QStringLiteral("hi there"), .title = QStringLiteral(" hi  there ")};
    tree.adopt(pane, {tree.add({.snapshot = both})});
    EXPECT_EQ(texts(reader.readContext(target())), QStringList{QStringLiteral("hi there")});
}

TEST_F(ReplyReaderTest, RowsWithinTwoPointsAreOrderedByColumnAndNearChainsStayInOrder)
{
    // a and b are 1.5 apart and count as one row, so the column decides. c and d are 3 apart, so
    // the higher c goes first although d is further left.
    tree.adopt(pane, {tree.text(QStringLiteral("b"), QRectF(500, 101.5, 10, 10)),
                      tree.text(QStringLiteral("a"), QRectF(10, 100, 10, 10)),
                      tree.text(QStringLiteral("d"), QRectF(10, 206, 10, 10)),
                      tree.text(QStringLiteral("c"), QRectF(500, 203, 10, 10))});
    EXPECT_EQ(texts(reader.readContext(target())),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));

    // Each item lies within 2 points of its neighbour's row but not of the far one: the order
    // must still be deterministic and keep clearly separated neighbours apart.
    FakeReplyTree chain;
    ReplyAccessibilityContextReader chainReader{chain, [&chain] { return chain.now; }};
    const AccessibleElementPtr chainPane = chain.add({.snapshot = AccessibleNodeSnapshot{.frame = kPaneFrame}});
    const AccessibleElementPtr chainWindow = chain.add();
    QList<AccessibleElementPtr> links;
    // Neighbours are 1.5 apart and share a row, but an item and the next but one are 3 apart and
    // do not. Being on one row is therefore not transitive and cannot serve directly as a sort
    // comparison. Even indices stand in the right column, odd ones in the left.
    for (int index = 0; index < 40; ++index)
        links.append(chain.text(QString::number(index), QRectF(index % 2 ? 10 : 900, 100 + 1.5 * index, 10, 10)));
    chain.adopt(chainPane, links);
    // This target has no composer, and the walk must work without one to skip.
    ReplyAccessibilityCaptureTarget chainTarget{.processIdentifier = kChatPid, .applicationIdentity = chain.liveIdentity,
                                                .window = chainWindow, .composer = nullptr, .messagePane = chainPane,
                                                .windowFrame = kWindowFrame, .messagePaneFrame = kPaneFrame};
    const QStringList first = texts(chainReader.readContext(chainTarget));
    ASSERT_EQ(first.size(), 40);
    for (qsizetype index = 1; index < first.size(); ++index) {
        const int left = first[index - 1].toInt();
        const int right = first[index].toInt();
        // The texts are the indices, so the gap in points is 1.5 times their difference: 3 before
        // 2 gives -1.5 and is allowed, 4 before 2 gives -3 and fails.
        const double rowGap = 1.5 * (right - left);
        // No neighbour pair is clearly in the wrong order: a clearly lower row never comes first.
        EXPECT_FALSE(rowGap < -2) << left << " before " << right;
        // A gap within 2 points means consecutive indices. The even one is in the right column, so
        // placing it directly before the odd one breaks the order by column.
        if (std::abs(rowGap) <= 2 && right % 2 == 1 && left % 2 == 0)
            ADD_FAILURE() << left << " (right column) before " << right << " (left column) on one row";
    }
    EXPECT_EQ(texts(chainReader.readContext(chainTarget)), first);
}

TEST_F(ReplyReaderTest, LongTextIsCutOnAWholeCharacterAndMarksTruncated)
{
    const QString flag = QString::fromUcs4(U"\U0001F3F3\uFE0F\u200D\U0001F308"); // 6 UTF-16 units
    // The flag takes units 1998 to 2003, across the 2000 mark, so it is dropped whole instead of
    // being split.
    const QString longText = QString(1997, QLatin1Char('x')) + flag + QStringLiteral("tail");
    tree.adopt(pane, {tree.text(longText, QRectF(10, 10, 100, 20))});

    const std::optional<ReplyAccessibilityContext> context = reader.readContext(target());

    ASSERT_EQ(context->items.size(), 1);
    EXPECT_EQ(context->items.first().text, QString(1997, QLatin1Char('x')));
    EXPECT_TRUE(context->truncated);
}

TEST_F(ReplyReaderTest, TextBudgetEndsAtExactly32768Units)
{
    QList<AccessibleElementPtr> messages;
    // Differing letters keep the texts from counting as duplicates, and the last one ends at y
    // 600, still within the pane.
    for (int index = 0; index < 20; ++index)
        messages.append(tree.text(QString(2000, QChar(u'a' + index)), QRectF(10, 10 + 30 * index, 100, 20)));
    tree.adopt(pane, messages);

    const std::optional<ReplyAccessibilityContext> context = reader.readContext(target());

    EXPECT_TRUE(context->truncated);
    EXPECT_EQ(context->totalUTF16Length(), 32768);
    // 16 texts of 2000 units make 32000, and the 17th is cut to the remaining 768.
    EXPECT_EQ(context->items.size(), 17);
    EXPECT_EQ(context->items.last().text.size(), 768);
}

TEST_F(ReplyReaderTest, The256thItemEndsTheWalk)
{
    QList<AccessibleElementPtr> messages;
    // Neighbouring frames are just 1 point apart, so it is the differing texts that keep these
    // items from merging.
    for (int index = 0; index < 300; ++index)
        messages.append(tree.text(QString::number(index), QRectF(10, 10 + index, 100, 1)));
    tree.adopt(pane, messages);

    const std::optional<ReplyAccessibilityContext> context = reader.readContext(target());

    EXPECT_TRUE(context->truncated);
    EXPECT_EQ(context->items.size(), 256);
}

TEST_F(ReplyReaderTest, ElementLimitTruncatesOnlyWhenElementsRemain)
{
    // The pane plus 799 children is exactly 800 visited elements.
    QList<AccessibleElementPtr> containers;
    // Containers without text use up elements but no items or text, so the element limit is the
    // one being tested.
    for (int index = 0; index < 799; ++index)
        containers.append(tree.add());
    tree.adopt(pane, containers);
    const std::optional<ReplyAccessibilityContext> exact = reader.readContext(target());
    ASSERT_TRUE(exact);
    EXPECT_FALSE(exact->truncated);

    // This text is the 801st element. It must not become an item, and the context comes back empty
    // and marked truncated instead of missing.
    tree.adopt(containers.last(), {tree.text(QStringLiteral("beyond"), std::nullopt)});
    const std::optional<ReplyAccessibilityContext> over = reader.readContext(target());
    EXPECT_TRUE(over->truncated);
    EXPECT_TRUE(over->items.isEmpty());
}

TEST_F(ReplyReaderTest, DeadlineCutsTheWalkAndKeepsWhatWasRead)
{
    const AccessibleElementPtr first = tree.text(QStringLiteral("first"), QRectF(10, 10, 100, 20));
    // The three reads would start 0, 0.3 and 0.6 seconds into the walk. The deadline lies between
    // the last two, so the second text is still read and kept, but the third is not.
    tree.node(first).readCost = 0.3;
    const AccessibleElementPtr slow = tree.text(QStringLiteral("slow"), QRectF(10, 40, 100, 20));
    tree.node(slow).readCost = 0.3;
    const AccessibleElementPtr late = tree.text(QStringLiteral("late"), QRectF(10, 70, 100, 20));
    tree.adopt(pane, {first, slow, late});

    const std::optional<ReplyAccessibilityContext> context = reader.readContext(target());

    EXPECT_TRUE(context->truncated);
    EXPECT_EQ(texts(context), (QStringList{QStringLiteral("first"), QStringLiteral("slow")}));
    EXPECT_FALSE(tree.readOrder.contains(late.get()));
}

TEST_F(ReplyReaderTest, ClockPastTheDeadlineBeforeTheFirstElementGivesAnEmptyTruncatedContext)
{
    tree.adopt(pane, {tree.text(QStringLiteral("hello"), QRectF(10, 10, 100, 20))});
    int calls = 0;
    // The first clock reading says 0 and later ones say 10, so the time is used up before the
    // first element. The caller still gets a context, which tells this apart from a refused
    // target.
    ReplyAccessibilityContextReader jumping{tree, [&] { return calls++ == 0 ? 0.0 : 10.0; }};

    const std::optional<ReplyAccessibilityContext> context = jumping.readContext(target());

    ASSERT_TRUE(context);
    EXPECT_TRUE(context->truncated);
    EXPECT_TRUE(context->items.isEmpty());
}

TEST_F(ReplyReaderTest, SlicedWalkYieldsBetweenSlicesAndReadsTheSame)
{
    QList<AccessibleElementPtr> messages;
    for (int index = 0; index < 12; ++index) {
        messages.append(tree.text(QString::number(index), QRectF(10, 10 + 30 * index, 100, 20)));
        tree.node(messages.last()).readCost = 0.006;
    }
    tree.adopt(pane, messages);
    // Twelve reads cost 12 x 0.006 = 0.072 seconds, well short of the deadline, so this walk is
    // complete and can serve as the reference.
    const QStringList whole = texts(reader.readContext(target()));

    int turnsOfTheLoop = 0;
    QTimer counter;
    QObject::connect(&counter, &QTimer::timeout, [&] { ++turnsOfTheLoop; });
    // A timer with interval 0 fires as the event loop goes round, so its count shows how often the
    // walk gave control back.
    counter.start(0);
    const std::optional<ReplyAccessibilityContext> sliced = QCoro::waitFor(reader.readContextInSlices(target()));

    EXPECT_EQ(texts(sliced), whole);
    // The second read brings a slice to 12 ms, past its 10, so twelve reads make six slices with
    // five breaks between them.
    EXPECT_GE(turnsOfTheLoop, 5); // 12 reads of 6 ms in slices of 10 ms
}

} // namespace
