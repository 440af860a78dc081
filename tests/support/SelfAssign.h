// x = x through a second name: what a self-assignment test means, without
// the compiler's warning about the literal form.
#pragma once

namespace HalynTest {

template <class T>
void SelfAssign(T &x) {
    T &same = x;
    x = same;
}

}  // namespace HalynTest
