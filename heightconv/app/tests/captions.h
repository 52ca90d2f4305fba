// The dialogs' captions, by which the tests find and check the windows.
#pragma once

namespace heightconv::testing {

inline constexpr char kMainCaption[] = "Vortane 1.0 [ORLIVAN]";
inline constexpr char kAboutCaption[] = "About Vortane 1.0";

}  // namespace heightconv::testing
