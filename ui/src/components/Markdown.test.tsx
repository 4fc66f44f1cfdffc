import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { Markdown } from './Markdown';

describe('Markdown', () => {
  it.each([
    ['https://example.org/a', true],
    ['http://example.org', true],
    ['mailto:me@example.org', true],
    ['tel:+4712345678', true],
    ['javascript:alert(1)', false],
    ['file:///etc/passwd', false],
    ['irc://irc.example.org/chan', false],
    ['./index.html', false],
    ['/settings', false],
  ])('a link to %s opens outside the window: %s', (href, opens) => {
    render(<Markdown>{`[target](${href})`}</Markdown>);
    const link = screen.queryByRole('link', { name: 'target' });
    if (opens) {
      expect(link).toHaveAttribute('href', href);
      expect(link).toHaveAttribute('target', '_blank');
      expect(link).toHaveAttribute('rel', 'noreferrer noopener');
    } else {
      expect(link).toBeNull();
      expect(screen.getByText('target')).toBeInTheDocument();
    }
  });

  it('keeps footnote links inside the page', () => {
    render(<Markdown>{'Fact[^1]\n\n[^1]: Source'}</Markdown>);
    const [reference] = screen.getAllByRole('link');
    expect(reference.getAttribute('href')).toMatch(/^#/);
    expect(reference).not.toHaveAttribute('target');
  });

  it('shows raw HTML as text', () => {
    const { container } = render(<Markdown>{'<img src=x onerror="alert(1)"> <b>bold</b>'}</Markdown>);
    expect(container.querySelector('img, b')).toBeNull();
  });

  it('renders tables and task lists', () => {
    render(<Markdown>{'| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n- [ ] open'}</Markdown>);
    expect(screen.getByRole('table')).toBeInTheDocument();
    expect(screen.getAllByRole('checkbox').map((box) => (box as HTMLInputElement).checked)).toEqual([true, false]);
  });

  it('names each task check box by its task, without the tasks nested in it', () => {
    render(<Markdown>{'- [x] Buy **green** tea\n- [ ] Plan week\n  - [ ] Monday'}</Markdown>);
    expect(screen.getAllByRole('checkbox').map((box) => box.getAttribute('aria-label'))).toEqual([
      'Buy green tea',
      'Plan week',
      'Monday',
    ]);
    expect(screen.getByRole('checkbox', { name: 'Plan week' })).not.toBeChecked();
  });
});
