import { useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';

export interface VirtualListProps {
  as: 'ol' | 'ul';
  /** The element that scrolls the list. */
  scroller: RefObject<HTMLDivElement | null>;
  count: number;
  keyOf: (index: number) => string;
  /** Room a row takes before it has been measured. */
  estimatedRowPx: number;
  gapPx: number;
  overscan: number;
  renderRow: (index: number) => ReactNode;
}

/** A list whose rows are put in only while they are in or near the view, each measured as it comes. */
export function VirtualList({ as: List, scroller, count, keyOf, estimatedRowPx, gapPx, overscan, renderRow }: VirtualListProps) {
  const list = useRef<HTMLOListElement & HTMLUListElement>(null);
  const [listTop, setListTop] = useState(0);
  useLayoutEffect(() => setListTop(list.current?.offsetTop ?? 0), []);
  const virtualizer = useVirtualizer({
    count,
    getScrollElement: () => scroller.current,
    estimateSize: () => estimatedRowPx,
    getItemKey: keyOf,
    gap: gapPx,
    overscan,
    scrollMargin: listTop,
    // Until the scrolling element is measured, the window's height: the first paint has its rows.
    initialRect: { width: 0, height: window.innerHeight },
    // Rows are measured in the next frame, not inside the resize observer's callback: a row that
    // changes the layout there makes the engine report a resize observer loop as a page error.
    useAnimationFrameWithResizeObserver: true,
  });
  return (
    <List ref={list} className="relative" style={{ height: virtualizer.getTotalSize() }}>
      {virtualizer.getVirtualItems().map((row) => (
        <li
          key={row.key}
          data-index={row.index}
          ref={virtualizer.measureElement}
          className="absolute inset-x-0 top-0"
          style={{ transform: `translateY(${row.start - listTop}px)` }}
        >
          {renderRow(row.index)}
        </li>
      ))}
    </List>
  );
}
