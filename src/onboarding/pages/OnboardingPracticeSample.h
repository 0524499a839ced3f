#pragma once

#include <QWidget>

#include <optional>

class QLabel;

namespace talvenor {

// The tinted card of a practice page: how to record, a divider, and the sentence to read aloud
// in large bold italics, with an optional phrase underlined (the spoken command). Takes the
// instruction widget it shows above the divider.
class OnboardingPracticeSample : public QWidget {
    Q_OBJECT
public:
    // The sentence split around the first exact occurrence of `underline`; none when there is
    // nothing to underline or the phrase does not occur.
    struct Runs {
        QString before;
        QString underlined;
        QString after;
        bool operator==(const Runs &) const = default;
    };
    static std::optional<Runs> underlineRuns(const QString &sample, const std::optional<QString> &underline);

    OnboardingPracticeSample(QWidget *instruction, QWidget *parent = nullptr);

    void setSample(const QString &sample, const std::optional<QString> &underline = std::nullopt);

    QLabel *sampleLabel() const { return m_sample; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_sample;
};

} // namespace talvenor
