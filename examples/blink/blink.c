/* Blinks an LED on PB0 of an AT90S2313 clocked at 4 MHz, about once a second. */
#define F_CPU 4000000UL

#include <avr/io.h>
#include <util/delay.h>

int main(void)
{
    DDRB = _BV(PB0);
    for (;;) {
        PORTB ^= _BV(PB0);
        _delay_ms(500);
    }
}
