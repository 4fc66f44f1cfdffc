import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { BrandMark } from './BrandMark';
import { SpectralOrb } from './Orb';

describe('brand pieces', () => {
  it.each([
    [true, 'Halvorine active', true],
    [false, 'Halvorine idle', false],
  ])('an orb that is active=%s is labelled %s', (active, label, animated) => {
    render(<SpectralOrb active={active} />);
    const orb = screen.getByRole('img', { name: label });
    expect(orb.classList.contains('is-active')).toBe(animated);
    expect(orb.children).toHaveLength(2);
  });

  it('draws the logo inside the brand tile, hidden from assistive technology', () => {
    const { container } = render(<BrandMark className="is-working" />);
    const tile = container.firstElementChild!;
    expect(tile).toHaveClass('brand-mark', 'is-working');
    expect(tile).toHaveAttribute('aria-hidden', 'true');
    expect(tile.querySelector('img')).toHaveAttribute('src', '/brand/halvorine-logo.svg');
    expect(tile.querySelector('img')).toHaveAttribute('alt', '');
  });
});
