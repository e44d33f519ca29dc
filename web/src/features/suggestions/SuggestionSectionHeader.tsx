import type { ReactNode } from "react";
import { SectionHeader } from "../../kit";
import type { IconName } from "../../upgrade";
import { headerLink } from "./lists";

export interface SuggestionSectionHeaderProps {
  title: string;
  icon: IconName;
  /** The list's colour, a CSS colour. */
  color: string;
  count: number;
  shown: number;
  expanded: boolean;
  onExpand?: (expanded: boolean) => void;
  /** Opens the list's own screen; the header then links there instead of expanding. */
  seeAll?: () => void;
  detail?: ReactNode;
}

export function SuggestionSectionHeader({ title, icon, color, count, shown, expanded, onExpand, seeAll, detail }: SuggestionSectionHeaderProps) {
  const link = headerLink(count, shown, { seeAll: seeAll !== undefined, expanded });
  return (
    <SectionHeader icon={icon} color={color} title={title} detail={detail}>
      {link !== null && (
        <button
          type="button"
          className="q-link-button"
          style={seeAll ? { color } : undefined}
          onClick={() => (seeAll ? seeAll() : onExpand?.(!expanded))}
        >
          {link}
        </button>
      )}
    </SectionHeader>
  );
}
