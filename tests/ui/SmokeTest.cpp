/*
 * Shows a plain widget and checks that grabbing it gives its full size.
 */
#include <gtest/gtest.h>

#include <QWidget>

TEST(UiSmoke, WidgetsWorkOffscreen) {
    QWidget w;
    w.resize(120, 80);
    w.show();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.grab().size(), QSize(120, 80));
}
