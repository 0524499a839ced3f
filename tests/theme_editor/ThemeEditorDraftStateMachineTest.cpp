/*
 * Edits a draft at random and repeats each operation on a plain model, then compares the two after
 * every step. The model keeps a list of snapshots and a position where the draft has an undo
 * stack, and restates the rules for merging, input sessions and transactions. After the last step
 * the run closes any transaction, undoes to the start and redoes to the end, so the stored steps
 * are checked as well as the current state.
 */
#include "ThemeEditorDocumentFixture.h"

#include <gtest/gtest.h>

#include <random>

namespace talvenor {
namespace {

using namespace std::chrono_literals;
using testing::DraftFixture;
using testing::pngOfSize;

// What the draft should hold, kept the plainest way: the list of states the undo steps lie
// between, the position in it, and the merging rules written out once more.
struct PlainModel {
    std::vector<ThemeEditorSnapshot> states;
    // Stays a valid position in states. With no transaction open, states[index] equals current;
    // inside one, current may run ahead of it.
    std::size_t index = 0;
    ThemeEditorSnapshot current;
    std::optional<ThemeEditorSnapshot> transactionStart;
    std::optional<QUuid> session;
    // Unset after anything that ends merging, so the next edit gets a state of its own. The empty
    // key of an image edit still counts as a key, so two image edits in a row can merge.
    std::optional<QString> mergingKey;
    std::optional<std::chrono::milliseconds> lastChange;
    std::chrono::milliseconds now{0};

    void endMerging()
    {
        mergingKey.reset();
        session.reset();
    }

    // States beyond index go first, because a new edit gives up what could be redone. With 4
    // states and index 1, two are dropped and the new one lands at index 2.
    void pushState()
    {
        states.resize(index + 1);
        states.push_back(current);
        ++index;
    }

    void edited(const ThemeEditorSnapshot &next, const QString &tokenKey)
    {
        // Returning before lastChange is set keeps an equal write from stretching the merging
        // window.
        if (next == current)
            return;
        current = next;
        // Inside a transaction only current moves; the commit turns the whole run into one state.
        if (transactionStart)
            return;
        const QString key = session ? session->toString(QUuid::WithoutBraces).toUpper() : tokenKey;
        // A session merges whatever the time. Without one, the time counts from the latest change,
        // and exactly 700 ms still merges.
        const bool merges = mergingKey == key && (session || (lastChange && now - *lastChange <= 700ms));
        // Overwriting in place happens only at the end of the list: undo and redo clear
        // mergingKey, so no state to redo can lie beyond index here.
        if (merges)
            states[index] = current;
        else
            pushState();
        mergingKey = key;
        lastChange = now;
    }
};

QByteArray bytesOf(const ThemeEditorSnapshot &snapshot)
{
    // Sorted keys give equal definitions equal bytes, so the comparison does not hang on member
    // order.
    QByteArray bytes = themeJson::encode(snapshot.definition, {.hasSortedKeys = true});
    for (const auto &[role, data] : snapshot.assets)
        bytes += kThemeAssetRoleTable.text(role).toUtf8() + data.bytes();
    for (const auto &[role, name] : snapshot.assetNames)
        bytes += kThemeAssetRoleTable.text(role).toUtf8() + name.toUtf8();
    return bytes;
}

class ThemeEditorDraftStateMachineTest : public ::testing::TestWithParam<unsigned>, public DraftFixture {};

TEST_P(ThemeEditorDraftStateMachineTest, RandomEditingFollowsThePlainModel)
{
    // The seed is the test parameter, so a failing run can be repeated with the same standard
    // library. The session ids differ from run to run, but only their equality matters.
    std::mt19937 random(GetParam());
    const auto chance = [&](int percent) { return std::uniform_int_distribution(0, 99)(random) < percent; };
    const auto pick = [&](int count) { return std::uniform_int_distribution(0, count - 1)(random); };
    const QUuid sessions[] = {QUuid::createUuid(), QUuid::createUuid()};
    const QByteArray images[] = {pngOfSize(2, 2), pngOfSize(3, 1)};
    const double values[] = {0.25, 0.5, 0.75};

    PlainModel model;
    model.current = draft->snapshot();
    model.states = {model.current};

    for (int step = 0; step < 80; ++step) {
        const int operation = pick(100);
        if (operation < 45) {
            ThemeEditorSnapshot next = model.current;
            QString tokenKey;
            switch (pick(3)) {
            case 0:
                next.definition.palette.primary.red = values[pick(3)];
                draft->setDefinition(next.definition);
                tokenKey = QStringLiteral(".palette.primary.red");
                break;
            case 1:
                next.definition.capsule.background.offset.x = values[pick(3)];
                // The scale is passed back unchanged, so x is the only token that can differ and
                // the key below fits.
                draft->setImageTransform(ThemeAssetRole::capsuleBackground, next.definition.capsule.background.scale,
                                         next.definition.capsule.background.offset);
                tokenKey = QStringLiteral(".capsule.background.offset.x");
                break;
            default:
                // An image alone changes no token: its key is empty.
                next.assets = chance(20) ? ThemeEditorSnapshot::Assets{}
                                         : ThemeEditorSnapshot::Assets{{ThemeAssetRole::capsuleBackground, images[pick(2)]}};
                draft->setAssets(next.assets);
                break;
            }
            model.edited(next, tokenKey);
        } else if (operation < 60) {
            // Delays reach twice the window, so they fall on both sides of 700 ms.
            const auto delay = std::chrono::milliseconds(std::uniform_int_distribution(0, 1400)(random));
            clock.advance(delay);
            model.now += delay;
        } else if (operation < 66) {
            const QUuid &id = sessions[pick(2)];
            draft->beginInputSession(id);
            // Beginning the session that is already open keeps its key, and later edits still join
            // the same state.
            if (model.session != id) {
                model.mergingKey.reset();
                model.session = id;
            }
        } else if (operation < 70) {
            const QUuid &id = sessions[pick(2)];
            draft->endInputSession(id);
            if (model.session == id)
                model.endMerging();
        } else if (operation < 77) {
            draft->beginTransaction();
            if (!model.transactionStart) {
                model.endMerging();
                model.transactionStart = model.current;
            }
        } else if (operation < 82) {
            draft->commitTransaction(QStringLiteral("theme.editor.edit_action"));
            if (model.transactionStart) {
                // A transaction that ends where it began adds no state, whatever happened in
                // between.
                if (!(*model.transactionStart == model.current))
                    model.pushState();
                model.transactionStart.reset();
                model.endMerging();
            }
            EXPECT_FALSE(draft->isTransactionOpen());
        } else if (operation < 85) {
            draft->revertTransaction();
            if (model.transactionStart) {
                // Nothing is pushed, since states[index] still holds the state the transaction
                // started from.
                model.current = *model.transactionStart;
                model.transactionStart.reset();
                model.endMerging();
            }
            EXPECT_FALSE(draft->isTransactionOpen());
        } else if (operation < 93) {
            // Ctrl+Z: refused inside a drag, so nothing changes then.
            const bool undone = draft->undo();
            EXPECT_EQ(undone, !model.transactionStart && model.index > 0);
            if (undone) {
                model.current = model.states[--model.index];
                model.endMerging();
            }
        } else {
            const bool redone = draft->redo();
            EXPECT_EQ(redone, !model.transactionStart && model.index + 1 < model.states.size());
            if (redone) {
                model.current = model.states[++model.index];
                model.endMerging();
            }
        }

        ASSERT_EQ(bytesOf(draft->snapshot()), bytesOf(model.current)) << "step " << step;
        // Steps lie between states, so 3 states mean 2 steps on the stack.
        ASSERT_EQ(stack.count(), int(model.states.size()) - 1) << "step " << step;
        ASSERT_EQ(stack.index(), int(model.index)) << "step " << step;
        ASSERT_EQ(draft->isTransactionOpen(), model.transactionStart.has_value()) << "step " << step;
    }

    // A transaction left open by the loop would make undo() refuse at once, and the walk back to
    // the start would never happen.
    draft->commitTransaction(QStringLiteral("theme.editor.edit_action"));
    if (model.transactionStart && !(*model.transactionStart == model.current))
        model.pushState();
    const QByteArray last = bytesOf(draft->snapshot());
    while (draft->undo()) {
    }
    EXPECT_EQ(bytesOf(draft->snapshot()), bytesOf(model.states.front()));
    EXPECT_EQ(draft->snapshot(), draft->baselineSnapshot());
    EXPECT_FALSE(draft->isDirty());
    while (draft->redo()) {
    }
    EXPECT_EQ(bytesOf(draft->snapshot()), bytesOf(model.states.back()));
    // A run may stop with states left to redo. Redoing then goes past the place where it stopped,
    // so last can be compared only when the model stood at its final state.
    if (model.index + 1 == model.states.size()) {
        EXPECT_EQ(bytesOf(draft->snapshot()), last);
    }
}

// The upper bound is excluded: seeds 1 to 120 with 80 steps each, 9600 steps in all.
INSTANTIATE_TEST_SUITE_P(Seeds, ThemeEditorDraftStateMachineTest, ::testing::Range(1u, 121u));

} // namespace
} // namespace talvenor
