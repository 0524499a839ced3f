#pragma once

namespace talvenor {

// The pipeline step the transcribing capsule says it waits for.
enum class QualityWaitStage { recognizing, polishing, processing, inserting };

} // namespace talvenor
