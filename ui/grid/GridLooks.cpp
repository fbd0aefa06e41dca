#include "ui/grid/GridLooks.h"

#include "ui/theme/Artwork.h"

GridLooks::GridLooks()
{
    noteButtonLook.mainFont.setHeight (15.0f);

    for (int mode = 0; mode < Artwork::numRatchetModes; ++mode)
        if (const auto& icon = Artwork::StepCellImages (mode); icon.isValid())
            ratchetIcons[mode] = icon.load();
}

std::shared_ptr<GridLooks> GridLooks::acquire()
{
    // Held weakly: the looks go with the last component that uses them, never at static
    // destruction, after the framework has shut down.
    static std::weak_ptr<GridLooks> shared;

    if (auto held = shared.lock())
        return held;

    auto made = std::make_shared<GridLooks>();
    shared = made;
    return made;
}
