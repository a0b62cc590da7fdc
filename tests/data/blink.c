/*
 * Puts the bytes of pattern on port P1 one after another without end, a delay after each, while
 * the timer 0 interrupt reloads the timer and inverts P3_0.
 */
#include <8051.h>

static const unsigned char pattern[] = {0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF,
                                        0x7E, 0x3C, 0x18, 0x00};

static void delay(unsigned int ms)
{
    unsigned int i, j;
    for (i = 0; i < ms; i++)
        for (j = 0; j < 120; j++)
            ;
}

void timer0_isr(void) __interrupt(1)
{
    TH0 = 0x3C;
    TL0 = 0xB0;
    P3_0 = !P3_0;
}

void main(void)
{
    unsigned char k;
    TMOD = 0x01;
    ET0 = 1;
    EA = 1;
    TR0 = 1;
    for (;;) {
        for (k = 0; k < sizeof pattern; k++) {
            P1 = pattern[k];
            delay(250);
        }
    }
}
