// Standard input and output carry image bytes unchanged: no line-end
// translation where the C library would make one (Windows).
#pragma once

namespace heightconv {

void MakeStandardStreamsBinary();

}  // namespace heightconv
